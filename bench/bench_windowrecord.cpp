// The time the window thread spends on each row the window tool keeps: the
// send that starts it and the end of its exchange, with the record in good
// order, with the file held by another writer's open transaction, with the
// server refusing connections, and with a server that takes connections and
// never answers. The record's waits belong to its own thread; the window's
// share must stay under a millisecond whatever the record does.

#include "BenchSupport.h"

#include "engine/link/DeviceLink.h"
#include "engine/record/ProductionRecord.h"
#include "windows/controls/Messages.h"
#include "windows/controls/WindowFeedback.h"
#include "windows/main/WindowRecord.h"

#include <QApplication>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRows = 300;
constexpr double kAimMicroseconds = 1000;

struct Figures {
    double meanMicroseconds = 0;
    double maxMicroseconds = 0;
    double maxWallMicroseconds = 0;
};

double microseconds(Clock::duration duration) {
    return std::chrono::duration<double, std::micro>(duration).count();
}

// CPU time of the calling thread: what it spent, not what the other
// programs on a busy machine took from it.
double threadCpuMicroseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e6 + double(now.tv_nsec) / 1e3;
}

// One row's worth of window work: the service command "S" goes out and is
// acknowledged, and what the record's thread hands back is taken in.
Figures keepRows(DeviceLink& link) {
    const QByteArray frame("\x02S\x03");
    Figures figures;
    double total = 0;
    for (int row = 0; row < kRows; ++row) {
        const auto start = Clock::now();
        const double cpuStart = threadCpuMicroseconds();
        Q_EMIT link.frameSent(frame);
        Q_EMIT link.exchangeEnded(
            {exchange::Kind::Command, exchange::Outcome::Acknowledged, "\x02\x06\x03"});
        QCoreApplication::processEvents();
        const double spent = threadCpuMicroseconds() - cpuStart;
        total += spent;
        figures.maxMicroseconds = std::max(figures.maxMicroseconds, spent);
        figures.maxWallMicroseconds =
            std::max(figures.maxWallMicroseconds, microseconds(Clock::now() - start));
    }
    figures.meanMicroseconds = total / kRows;
    return figures;
}

// A socket that takes connections and never says a word; its port.
int silentServer() {
    const int listening = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listening, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listening, 64) != 0 ||
        ::getsockname(listening, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        std::perror("silent server");
        std::exit(1);
    }
    return ntohs(address.sin_port);
}

// Another writer's open transaction on the file, for the object's lifetime.
class HeldFile {
public:
    explicit HeldFile(const QString& path) {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), kName);
        db.setDatabaseName(path);
        if (!db.open() || !QSqlQuery(db).exec(QStringLiteral("BEGIN IMMEDIATE"))) {
            std::fprintf(stderr, "cannot hold %s\n", qPrintable(path));
            std::exit(1);
        }
    }
    ~HeldFile() {
        {
            QSqlDatabase db = QSqlDatabase::database(kName);
            QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
            db.close();
        }
        QSqlDatabase::removeDatabase(kName);
    }

private:
    static inline const QString kName = QStringLiteral("holder");
};

int rowsInFile() {
    const record::OpenedRecord opened = record::ProductionRecord::open(
        record::ProductionRecord::defaultPath(), record::Access::Read);
    return opened.record ? int(opened.record->countRuns({}).runs) : 0;
}

bool report(const char* name, const Figures& figures) {
    const bool met = figures.maxMicroseconds < kAimMicroseconds;
    std::printf("%-30s %7.1f µs mean %7.1f µs max  %s  (wall time: %.1f µs max)\n", name,
                figures.meanMicroseconds, figures.maxMicroseconds, met ? "met" : "MISSED",
                figures.maxWallMicroseconds);
    return met;
}

} // namespace

int main(int argc, char* argv[]) {
    bench::preferOffscreen();
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("KRN_PP"));
    QApplication::setOrganizationName(QStringLiteral("KRN"));
    messages::install(std::make_unique<bench::CountingMessages>());
    const bench::FarEnd farEnd;
    WindowFeedback feedback;

    const auto run = [&](const char* name, const QString& location,
                         const std::function<void()>& during = {}) {
        QSettings(QStringLiteral("KRN"), QStringLiteral("KRN_PP"))
            .setValue(QStringLiteral("record/location"), location);
        DeviceLink link(feedback);
        link.setSettings(bench::linkDefaults());
        if (link.openPort()) {
            std::fprintf(stderr, "port 1 not opened\n");
            std::exit(1);
        }
        const int before = rowsInFile();
        Figures figures;
        {
            WindowRecord record(link);
            if (during) {
                const HeldFile held(record::ProductionRecord::defaultPath());
                figures = keepRows(link);
            } else {
                figures = keepRows(link);
            }
        }
        const bool met = report(name, figures);
        std::printf("%-34s %d of %d rows in the file\n", "", rowsInFile() - before, kRows);
        return met;
    };

    std::printf("window thread per kept row (%d rows, aim < %.0f µs)\n", kRows, kAimMicroseconds);
    bool met = run("file", QString());
    met = run("file held by another writer", QString(), [] {}) && met;
    met =
        run("server refusing connections", QStringLiteral("postgresql://krn@127.0.0.1:1/linie")) &&
        met;
    met = run("server that never answers",
              QStringLiteral("postgresql://krn@127.0.0.1:%1/linie").arg(silentServer())) &&
          met;
    return met ? 0 : 1;
}
