// Handsets per hour on a production line: `krn-pp write` against 1, 4 and 8
// simulated handsets that keep to 4800 baud (krn-sim --baud), every port in
// one call of krn-pp, and for comparison one krn-pp per handset, all eight at
// once and one after another. Aims: one call on eight ports programs at least
// seven times as many handsets an hour as one call on one port, and krn-pp's
// CPU per handset stays under 1 % of the handset's time on the line.
//
//   bench_line [rounds] [--record[=LOCATION]]
//
// With --record every handset's row goes to a production record (an SQLite
// file in a temporary folder), as on a line; with --record=LOCATION to that
// file or PostgreSQL server (postgresql://USER@HOST:PORT/DB, the password in
// PGPASSWORD), whose rows are then counted and whose time to keep one row is
// measured on its own; without, krn-pp keeps none.
//
// The ways take turns round by round, so a machine that gets busier or
// quieter meanwhile weighs on all of them alike.

#include "BenchSupport.h"

#include "engine/record/ProductionRecord.h"
#include "engine/record/Row.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

constexpr int kLineBaudRate = 4800;
constexpr int kBitsPerCharacter = 10;
constexpr int kMostPorts = 8;
constexpr double kAimRatio = 7.0;
constexpr double kAimCpuShare = 0.01;
constexpr int kTimedRows = 200;

// The calls of krn-pp that program `handsets` handsets once: step by step,
// the calls of a step at the same time.
struct Way {
    QString name;
    QList<QList<QStringList>> steps;
    int handsets = 0;
};

struct Figures {
    int handsets = 0;
    int failures = 0;
    double wallSeconds = 0;
    double toolCpuSeconds = 0;
    double simulatorCpuSeconds = 0;
};

// `record` empty: no production record.
QStringList writeCall(const QStringList& devices, const QString& file, const QString& record) {
    QStringList arguments = record.isEmpty() ? QStringList{QStringLiteral("--no-record")}
                                             : QStringList{QStringLiteral("--record"), record};
    for (const QString& device : devices)
        arguments << QStringLiteral("--device") << device;
    return arguments << QStringLiteral("write") << file;
}

// Where ways() puts the calls on one and on the most ports.
constexpr qsizetype kOnePort = 0;
constexpr qsizetype kAllPorts = 2;

QList<Way> ways(const QStringList& devices, const QString& file, const QString& record) {
    QList<Way> result;
    for (const int ports : {1, 4, kMostPorts})
        result.append({(ports > 1 ? QStringLiteral("one call, %1 ports")
                                  : QStringLiteral("one call, %1 port"))
                           .arg(ports),
                       {{writeCall(devices.first(ports), file, record)}},
                       ports});
    Way together{QStringLiteral("%1 calls of 1 port at once").arg(kMostPorts), {{}}, kMostPorts};
    Way inTurn{QStringLiteral("%1 calls of 1 port in turn").arg(kMostPorts), {}, kMostPorts};
    for (const QString& device : devices) {
        together.steps.front().append(writeCall({device}, file, record));
        inTurn.steps.append({writeCall({device}, file, record)});
    }
    return result << together << inTurn;
}

// User plus system time of a process still running, in seconds.
double runningCpuSeconds(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = stat.readAll();
    // utime and stime are fields 14 and 15; the list starts at field 3,
    // behind the command name in parentheses.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) /
           double(sysconf(_SC_CLK_TCK));
}

using Simulators = std::vector<std::unique_ptr<bench::Simulator>>;

double simulatorsCpuSeconds(const Simulators& simulators) {
    double sum = 0;
    for (const auto& simulator : simulators)
        sum += runningCpuSeconds(simulator->processId());
    return sum;
}

// One round of `way`, added to `figures`.
void runOnce(const Way& way, const Simulators& simulators, Figures& figures) {
    const double toolBefore = bench::childrenCpuSeconds();
    const double simulatorsBefore = simulatorsCpuSeconds(simulators);
    QElapsedTimer clock;
    clock.start();
    for (const QList<QStringList>& step : way.steps)
        figures.failures += bench::runKrnPpTogether(step);
    figures.wallSeconds += double(clock.nsecsElapsed()) / 1e9;
    figures.toolCpuSeconds += bench::childrenCpuSeconds() - toolBefore;
    figures.simulatorCpuSeconds += simulatorsCpuSeconds(simulators) - simulatorsBefore;
    figures.handsets += way.handsets;
}

const char* verdict(bool met) {
    return met ? "met" : "MISSED";
}

// The production record the calls wrote to: whether it holds one row per
// handset programmed, and how long add() takes for a row, each committed.
bool reportRecord(const QString& location, int handsets) {
    const record::OpenedRecord opened = record::ProductionRecord::open(location);
    if (!opened.record) {
        std::fprintf(stderr, "%s\n", qUtf8Printable(opened.refusal));
        return false;
    }
    const record::CountedRuns runs = opened.record->countRuns({});
    std::printf("rows in %s: %lld for %d handsets\n", qUtf8Printable(opened.record->path()),
                static_cast<long long>(runs.runs), handsets);
    QElapsedTimer clock;
    clock.start();
    for (int row = 0; row < kTimedRows; ++row) {
        if (const QString problem = opened.record->add(
                record::startRow(QStringLiteral("bench_line"), QStringLiteral("timed row")));
            !problem.isEmpty()) {
            std::fprintf(stderr, "%s\n", qUtf8Printable(problem));
            return false;
        }
    }
    std::printf("record time per row (add, committed, %d rows one after another): %.2f ms\n",
                kTimedRows, double(clock.nsecsElapsed()) / 1e6 / kTimedRows);
    return runs.problem.isEmpty() && runs.runs == handsets;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    QString location;
    bool withRecord = false;
    int rounds = 10;
    for (const QString& argument : arguments) {
        if (argument.toInt() > 0)
            rounds = argument.toInt();
        if (argument.startsWith(QLatin1String("--record"))) {
            withRecord = true;
            location = argument.section(u'=', 1);
        }
    }

    params::ParameterEntries entries = bench::sampleEntries();
    const QTemporaryDir dir;
    const QString file = bench::writeParameterFile(dir, entries);
    const QString record = !withRecord          ? QString()
                           : location.isEmpty() ? dir.filePath(QStringLiteral("produktion.sqlite"))
                                                : location;
    entries.snr = QStringLiteral("KRN11B000123");
    const qsizetype bytes = params::writeBytesOnTheLine(entries, true);
    const double wireSeconds = double(bytes * kBitsPerCharacter) / kLineBaudRate;

    double load[1] = {0};
    getloadavg(load, 1);
    Simulators simulators;
    QStringList devices;
    for (int port = 0; port < kMostPorts; ++port) {
        simulators.push_back(std::make_unique<bench::Simulator>(
            QStringList{QStringLiteral("--baud"), QString::number(kLineBaudRate)}));
        devices.append(simulators.back()->device());
    }
    const QList<Way> all = ways(devices, file, record);
    // The first call loads krn-pp and Qt from disk; it is not counted.
    bench::runKrnPpTogether({writeCall(devices, file, record)});
    std::vector<Figures> figures(all.size());
    for (int round = 0; round < rounds; ++round) {
        for (qsizetype i = 0; i < all.size(); ++i)
            runOnce(all[i], simulators, figures[i]);
    }
    simulators.clear();

    std::printf(
        "krn-pp write against krn-sim --baud %d on pseudo-terminals, %d rounds a way, "
        "%s\n",
        kLineBaudRate, rounds,
        withRecord
            ? qPrintable(QStringLiteral("rows to the production record %1")
                             .arg(location.isEmpty() ? QStringLiteral("(SQLite file)") : location))
            : "no production record");
    std::printf("machine: %ld cores, load average %.1f at the start\n",
                sysconf(_SC_NPROCESSORS_ONLN), load[0]);
    std::printf("on the line per handset: %lld bytes (identity, record, acknowledgement, read "
                "back), %.1f ms\n",
                static_cast<long long>(bytes), wireSeconds * 1e3);
    std::printf("one port alone, line time only: %.0f handsets per hour\n\n", 3600 / wireSeconds);
    std::printf("%-28s %8s %7s %11s %9s %13s %9s %13s\n", "", "handsets", "wall s", "handsets/h",
                "line use", "krn-pp CPU", "of wire", "krn-sim CPU");
    std::printf("%-28s %8s %7s %11s %9s %13s %9s %13s\n", "", "", "", "", "", "ms/handset", "time",
                "ms/handset");
    int failures = 0;
    for (qsizetype i = 0; i < all.size(); ++i) {
        const Figures& f = figures[i];
        const double perHour = f.handsets / f.wallSeconds * 3600;
        // The share of the time each line of the way carries bytes.
        const double lineUse = f.handsets * wireSeconds / (f.wallSeconds * all[i].handsets);
        const double toolCpu = f.toolCpuSeconds / f.handsets;
        std::printf("%-28s %8d %7.2f %11.0f %8.0f%% %13.2f %8.2f%% %13.2f\n",
                    qPrintable(all[i].name), f.handsets, f.wallSeconds, perHour, lineUse * 100,
                    toolCpu * 1e3, toolCpu / wireSeconds * 100,
                    f.simulatorCpuSeconds / f.handsets * 1e3);
        failures += f.failures;
    }

    const auto rate = [&](qsizetype i) { return figures[i].handsets / figures[i].wallSeconds; };
    const Figures& most = figures[kAllPorts];
    const double ratio = rate(kAllPorts) / rate(kOnePort);
    const double share = most.toolCpuSeconds / most.handsets / wireSeconds;
    std::printf("\n%-44s %7.2f    aim >= %.0f    %s\n", "handsets/h, one call: 8 ports / 1 port",
                ratio, kAimRatio, verdict(ratio >= kAimRatio));
    std::printf("%-44s %6.2f%%    aim < %.0f%%    %s\n",
                "krn-pp CPU / wire time, one call of 8 ports", share * 100, kAimCpuShare * 100,
                verdict(share < kAimCpuShare));
    if (failures > 0) {
        std::fprintf(stderr, "%d calls of krn-pp failed\n", failures);
        return 1;
    }
    int handsets = kMostPorts; // the first call, not counted above
    for (const Figures& f : figures)
        handsets += f.handsets;
    if (withRecord && !reportRecord(record, handsets))
        return 1;
    return 0;
}
