// Handsets programmed per minute with `krn-pp write` against krn-sim: each
// run is a new process that reads the handset's identity, sends the
// parameter record, waits for the acknowledgement and reads the set back, as
// a production-line script would call it. Aim: the line limits the rate, not
// the tool; the tool's own CPU stays under 1 % of the exchange's time on the
// line.
//
//   bench_write [runs]

#include "BenchSupport.h"
#include "engine/platform/MSComm.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>

namespace {

constexpr double kAimCpuShare = 0.01;
constexpr int kLineBaudRate = 4800;

struct Figures {
    int failures = 0;
    double wallSeconds = 0;
    double cpuSeconds = 0;
};

// Runs krn-pp `runs` times with `arguments`; counts runs that did not end
// with status 0.
Figures runRepeatedly(int runs, const QStringList& arguments) {
    Figures figures;
    const double cpuBefore = bench::childrenCpuSeconds();
    QElapsedTimer clock;
    clock.start();
    for (int run = 0; run < runs; ++run)
        figures.failures += bench::runKrnPpTogether({arguments});
    figures.wallSeconds = double(clock.nsecsElapsed()) / 1e9;
    figures.cpuSeconds = bench::childrenCpuSeconds() - cpuBefore;
    return figures;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 40;

    params::ParameterEntries entries = bench::sampleEntries();
    const QTemporaryDir dir;
    const QString file = bench::writeParameterFile(dir, entries);

    const Figures start = runRepeatedly(runs, {QStringLiteral("--version")});
    Figures write;
    {
        const bench::Simulator simulator;
        write = runRepeatedly(
            runs, {QStringLiteral("--device"), simulator.device(), QStringLiteral("write"), file});
    }

    entries.snr = QStringLiteral("KRN11B000123");
    const qsizetype bytes = params::writeBytesOnTheLine(entries, true);
    const double lineSeconds = double(MSComm::transmitTime(bytes, kLineBaudRate).count()) / 1000.0;
    const double wallPerWrite = write.wallSeconds / runs;
    const double cpuPerWrite = write.cpuSeconds / runs;
    const double cpuPerStart = start.cpuSeconds / runs;
    // On a real line each write takes its bytes' time on the wire on top of
    // what it takes on the pseudo-terminal.
    const double exchangeSeconds = lineSeconds + wallPerWrite;
    const double share = cpuPerWrite / exchangeSeconds;

    std::printf("krn-pp write against krn-sim on a pseudo-terminal, %d runs\n\n", runs);
    std::printf("%-52s %9.1f\n", "wall ms per write (pty, no line time)", wallPerWrite * 1e3);
    std::printf("%-52s %9.0f\n", "handsets per minute (pty)", 60.0 / wallPerWrite);
    std::printf("%-52s %9.2f\n", "krn-pp CPU ms per write", cpuPerWrite * 1e3);
    std::printf("%-52s %9.2f\n", "krn-pp --version CPU ms (loading Qt, no port)",
                cpuPerStart * 1e3);
    std::printf("%-52s %9lld\n", "bytes on the line per write", static_cast<long long>(bytes));
    std::printf("%-52s %9.1f\n", "line ms per write at 4800 baud", lineSeconds * 1e3);
    std::printf("%-52s %9.0f\n", "handsets per minute at 4800 baud", 60.0 / exchangeSeconds);
    std::printf("%-52s %8.2f%%  (aim < %.0f%%: %s)\n", "krn-pp CPU, process start included",
                share * 100, kAimCpuShare * 100, share < kAimCpuShare ? "met" : "NOT met");
    // Most of a run goes to exec and the dynamic loader mapping Qt and the
    // libraries below it, which a process per handset pays whatever it does.
    std::printf("%-52s %8.2f%%\n", "krn-pp CPU beyond loading Qt",
                (cpuPerWrite - cpuPerStart) / exchangeSeconds * 100);
    if (write.failures + start.failures > 0) {
        std::fprintf(stderr, "%d runs failed\n", write.failures + start.failures);
        return 1;
    }
    return 0;
}
