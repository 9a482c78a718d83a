#pragma once

// What the benchmarks share: a pseudo-terminal standing in for the handset,
// a message service that answers at once, the link settings the main window
// would set at start-up, and for the benchmarks of krn-pp itself krn-sim, a
// parameter file, the runs of krn-pp and a child process timed alone.
// Header only: every bench_*.cpp is one executable.

#include "engine/link/Wire.h"
#include "engine/params/ParameterFile.h"
#include "engine/params/ParameterRecord.h"
#include "engine/shared/Allgemein.h"
#include "windows/controls/Messages.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QtGlobal>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace bench {

// Widgets run headless unless the caller chose a platform.
inline void preferOffscreen() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

// The far end of a pseudo-terminal, raw both ways, with blocking writes. The
// tool opens the other end as port 1.
class FarEnd {
public:
    FarEnd() {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
            std::perror("pseudo-terminal");
            std::exit(1);
        }
        const QByteArray device = ptsname(master_);
        makeRaw(master_);
        // Held open so the master never sees a hang-up while the tool's port
        // opens and closes.
        slaveKeeper_ = ::open(device.constData(), O_RDWR | O_NOCTTY);
        makeRaw(slaveKeeper_);
        qputenv("KRN_PP_COM1", device);
    }
    ~FarEnd() {
        ::close(slaveKeeper_);
        ::close(master_);
    }
    FarEnd(const FarEnd&) = delete;
    FarEnd& operator=(const FarEnd&) = delete;

    void write(const char* bytes, qsizetype size) const {
        while (size > 0) {
            const ssize_t n = ::write(master_, bytes, size_t(size));
            if (n <= 0)
                return;
            bytes += n;
            size -= n;
        }
    }
    void write(const QByteArray& bytes) const { write(bytes.constData(), bytes.size()); }

    // What the tool wrote: blocks until something arrives; 0 or less when the
    // terminal is gone.
    qsizetype read(char* buffer, qsizetype size) const {
        return qsizetype(::read(master_, buffer, size_t(size)));
    }

private:
    static void makeRaw(int fd) {
        termios attributes{};
        tcgetattr(fd, &attributes);
        cfmakeraw(&attributes);
        tcsetattr(fd, TCSANOW, &attributes);
    }

    int master_ = -1;
    int slaveKeeper_ = -1;
};

// Answers every message box at once and counts them.
class CountingMessages final : public MessageService {
public:
    void show(const QString& text, const QString&) override {
        ++shown;
        lastText = text;
    }
    // "Nein": a benchmark sends nothing it was asked about.
    bool ask(const QString& text, const QString& title) override {
        show(text, title);
        return false;
    }
    void beep() override {}

    int shown = 0;
    QString lastText;
};

// Port 1 at 115200 baud, no start character, CR as end character.
inline LinkSettingsType linkDefaults() {
    LinkSettingsType settings;
    settings.PortIndex = 0;
    settings.BaudIndex = 10;
    settings.EndChar = QStringLiteral("13");
    return settings;
}

inline double seconds(timeval time) {
    return double(time.tv_sec) + double(time.tv_usec) / 1e6;
}

// User plus system time of the calling thread, in seconds.
inline double threadCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// User plus system time of the whole process, in seconds.
inline double processCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// User plus system time of the children that have ended and been waited
// for, in seconds.
inline double childrenCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// How a child process ended: its exit status (-1 when a signal ended it or
// it did not start), its wall time, the peak of its resident memory and the
// last line it wrote to standard error.
struct ChildRun {
    int status = -1;
    double seconds = 0;
    double peakMegabytes = 0;
    QString lastErrorLine;
};

inline QString lastLine(const QByteArray& text) {
    const QList<QByteArray> lines = text.trimmed().split('\n');
    return QString::fromLocal8Bit(lines.last());
}

// Runs `program` (looked up in PATH) with `arguments` to its end, with this
// process's environment, standard input from /dev/null and standard output
// into the file `output`. The peak memory is the child's own: GNU time
// starts it and reports the ru_maxrss wait4() told it. A child started
// from here would count this process's memory too, since Linux keeps the
// high-water mark of what a process held before exec(), and a fork() or
// posix_spawn() child holds its parent's until then.
inline ChildRun runTimed(const QString& program, const QStringList& arguments,
                         const QString& output) {
    QTemporaryFile errors;
    QTemporaryFile peak;
    if (!errors.open() || !peak.open()) {
        std::fprintf(stderr, "no files for standard error and the peak memory\n");
        std::exit(1);
    }
    QList<QByteArray> words = {
        "/usr/bin/time",           "-q", "-f", "%M", "-o", QFile::encodeName(peak.fileName()),
        QFile::encodeName(program)};
    for (const QString& argument : arguments)
        words.append(argument.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    const QByteArray outputName = QFile::encodeName(output);
    const QByteArray errorName = QFile::encodeName(errors.fileName());

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputName.constData(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorName.constData(),
                                     O_WRONLY | O_TRUNC, 0);
    ChildRun run;
    QElapsedTimer clock;
    clock.start();
    pid_t child = 0;
    const int spawned = posix_spawn(&child, argv.front(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        run.lastErrorLine =
            QStringLiteral("/usr/bin/time: %1").arg(QString::fromLocal8Bit(std::strerror(spawned)));
        return run;
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    run.seconds = double(clock.nsecsElapsed()) / 1e9;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // GNU time counts in KiB.
    run.peakMegabytes = peak.readAll().trimmed().toDouble() / 1024;
    run.lastErrorLine = lastLine(errors.readAll());
    return run;
}

// krn-sim with the given options for the object's lifetime. Its time counts
// among the children's only once it has ended.
class Simulator {
public:
    explicit Simulator(const QStringList& options = {}) {
        process_.start(QStringLiteral(KRN_SIM_PATH), options);
        if (!process_.waitForReadyRead(5000)) {
            std::fprintf(stderr, "krn-sim did not start\n");
            std::exit(1);
        }
        device_ = QString::fromLocal8Bit(process_.readLine()).trimmed();
    }
    ~Simulator() {
        process_.terminate();
        process_.waitForFinished();
    }
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    QString device() const { return device_; }
    qint64 processId() const { return process_.processId(); }

private:
    QProcess process_;
    QString device_;
};

// The set the write benchmarks send: call numbers of ten digits, the
// identity left to the handset.
inline params::ParameterEntries sampleEntries() {
    params::ParameterEntries entries;
    entries.anr1 = QStringLiteral("0301234567");
    entries.anr2 = QStringLiteral("0309876543");
    entries.abt2 = entries.abt3 = QStringLiteral("10");
    entries.tsna = QStringLiteral("05");
    entries.feld = QStringLiteral("20");
    entries.tlage = entries.truhe = QStringLiteral("120");
    return entries;
}

// `entries` as the parameter file set.ini in `dir`.
inline QString writeParameterFile(const QTemporaryDir& dir,
                                  const params::ParameterEntries& entries) {
    const QString path = dir.filePath(QStringLiteral("set.ini"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(params::parameterFileText(entries)) < 0) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::exit(1);
    }
    return path;
}

// Starts krn-pp once with each of `calls` (its arguments), all at the same
// time, and waits for every one; the number that did not end with status 0.
inline int runKrnPpTogether(const QList<QStringList>& calls) {
    std::vector<std::unique_ptr<QProcess>> processes;
    for (const QStringList& arguments : calls) {
        auto& process = processes.emplace_back(std::make_unique<QProcess>());
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->setStandardOutputFile(QProcess::nullDevice());
        process->start(QStringLiteral(KRN_PP_CLI_PATH), arguments);
    }
    int failures = 0;
    for (const auto& process : processes) {
        if (!process->waitForFinished(30000) || process->exitStatus() != QProcess::NormalExit ||
            process->exitCode() != 0)
            ++failures;
    }
    return failures;
}

} // namespace bench
