// Handsets programmed per minute with `krn-pp write` against krn-sim: each
// run is a new process that reads the handset's identity, then sends the
// parameter record and waits for the acknowledgement, as a production-line
// script would call it. Aim: the line limits the rate, not the tool; the
// tool's own CPU stays under 1 % of the exchange's time on the line.
//
//   bench_write [runs]

#include "link/Wire.h"
#include "params/ParameterFile.h"
#include "params/ParameterRecord.h"
#include "platform/MSComm.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <cstdio>

namespace {

constexpr double kAimCpuShare = 0.01;
constexpr int kLineBaudRate = 4800;

double childrenCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct Figures {
    int failures = 0;
    double wallSeconds = 0;
    double cpuSeconds = 0;
};

// Runs krn-pp `runs` times with `arguments`; counts runs that did not end
// with status 0.
Figures runRepeatedly(int runs, const QStringList& arguments) {
    Figures figures;
    const double cpuBefore = childrenCpuSeconds();
    QElapsedTimer clock;
    clock.start();
    for (int run = 0; run < runs; ++run) {
        QProcess process;
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QStringLiteral(KRN_PP_CLI_PATH), arguments);
        if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit ||
            process.exitCode() != 0)
            ++figures.failures;
    }
    figures.wallSeconds = double(clock.nsecsElapsed()) / 1e9;
    figures.cpuSeconds = childrenCpuSeconds() - cpuBefore;
    return figures;
}

// The bytes one write moves over the line: the identity request and its
// reply, the record and its acknowledgement.
qsizetype bytesOnTheLine(const params::ParameterEntries& entries) {
    const QByteArray request("\x02P?\x03");
    const QByteArray record = params::encodeRecord(entries);
    // The reply carries the identity and the same fields as the record.
    const qsizetype reply = record.size() - 2;
    const QByteArray acknowledgement("\x02\x06\x03");
    return request.size() + reply + record.size() + acknowledgement.size();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 40;

    QProcess simulator;
    simulator.start(QStringLiteral(KRN_SIM_PATH), {});
    if (!simulator.waitForReadyRead(5000)) {
        std::fprintf(stderr, "krn-sim did not start\n");
        return 1;
    }
    const QString device = QString::fromLocal8Bit(simulator.readLine()).trimmed();

    params::ParameterEntries entries;
    entries.anr1 = QStringLiteral("0301234567");
    entries.anr2 = QStringLiteral("0309876543");
    entries.abt2 = entries.abt3 = QStringLiteral("10");
    entries.tsna = QStringLiteral("05");
    entries.feld = QStringLiteral("20");
    entries.tlage = entries.truhe = QStringLiteral("120");
    const QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("set.ini"));
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly) || out.write(params::parameterFileText(entries)) < 0) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
        return 1;
    }
    out.close();

    const Figures start = runRepeatedly(runs, {QStringLiteral("--version")});
    const Figures write =
        runRepeatedly(runs, {QStringLiteral("--device"), device, QStringLiteral("write"), file});
    simulator.terminate();
    simulator.waitForFinished();

    entries.snr = QStringLiteral("KRN11B000123");
    const qsizetype bytes = bytesOnTheLine(entries);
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
