#pragma once

// What the benchmarks share: a pseudo-terminal standing in for the handset,
// a message service that answers at once, the link settings the main window
// would set at start-up, and for the benchmarks of krn-pp itself krn-sim, a
// parameter file and the runs of krn-pp. Header only: every bench_*.cpp is
// one executable.

#include "engine/link/Wire.h"
#include "engine/params/ParameterFile.h"
#include "engine/params/ParameterRecord.h"
#include "engine/shared/Allgemein.h"
#include "windows/controls/Messages.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QtGlobal>

#include <fcntl.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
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

// What the main window's start-up sets before a link is used: port 1 at
// 115200 baud, no start character, CR as end character.
inline LinkSettingsType linkDefaults() {
    Allgemein& g = allgemein();
    g.BaudRateTable[10] = QStringLiteral("115200");
    g.ControlCharNames = wire::controlCharNames();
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
