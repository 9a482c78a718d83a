// A station at 4800 baud against simulated handsets that keep to the line's
// speed (krn-sim --baud). Two figures:
// - idle: eight empty cradles asking "P?" for a while; the station's CPU as
//   a share of one core. Aim: below 1 %.
// - throughput: one cradle, then eight, each handset taken out the moment it
//   is done and the next one placed at once (krn-sim --next-serial), for the
//   same time; handsets per hour, the station's CPU per handset. Aim: eight
//   cradles at least seven times the handsets of one.
// - on the line: with one cradle, a handset's time from the ask that finds it
//   to its result, against the wire time of the frames its job must send and
//   receive ("P?" and its reply, "P:" and its acknowledgement, "P?" and its
//   reply to read it back). The ask's own wire time is counted from the
//   moment the cradle has its answer. Aim: within 5 %. Beside it the same
//   exchanges from a bare serial port against the same simulated handset:
//   the share of the time that is the handset's own answering.
//
//   bench_station [seconds per throughput run, default 40]

#include "BenchSupport.h"

#include "engine/link/SentFrames.h"
#include "engine/params/ParameterRecord.h"
#include "engine/platform/MSComm.h"
#include "engine/station/StationRun.h"
#include "programs/krn-pp/ConsoleResults.h"
#include "programs/krn-pp/ConsoleTelling.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QEventLoop>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

constexpr int kCradles = 8;
constexpr double kAimIdleShare = 0.01;
constexpr double kAimRatio = 7.0;
constexpr int kIdleSeconds = 10;

using Simulators = std::vector<std::unique_ptr<bench::Simulator>>;

Simulators simulators(int count, const QStringList& options) {
    Simulators started;
    for (int i = 0; i < count; ++i) {
        QStringList all{QStringLiteral("--baud"), QStringLiteral("4800"),
                        QStringLiteral("--serial"), QString::number((i + 1) * 10000)};
        started.push_back(std::make_unique<bench::Simulator>(all + options));
    }
    return started;
}

session::Invocation stationWrite(const QTemporaryDir& dir, const QString& parameterFile,
                                 const Simulators& handsets) {
    session::Invocation write;
    write.command = session::Command::Write;
    write.file = parameterFile;
    write.record = record::Location{};
    write.record->path = dir.filePath(QStringLiteral("station.sqlite"));
    write.ports.clear();
    for (std::size_t i = 0; i < handsets.size(); ++i)
        write.ports.append(session::Port{int(i) + 1, handsets[i]->device()});
    return write;
}

void runFor(std::chrono::milliseconds time) {
    QEventLoop loop;
    QTimer::singleShot(time, &loop, &QEventLoop::quit);
    loop.exec();
}

double idleShare(const QTemporaryDir& dir, const QString& parameterFile) {
    const Simulators empty = simulators(kCradles, {QStringLiteral("--absent")});
    const session::Invocation write = stationWrite(dir, parameterFile, empty);
    StreamOutput stream(stdout);
    ConsoleResults out(stream);
    ConsoleTelling telling;
    StationRun station(write, out, telling);
    if (station.start()) {
        std::fprintf(stderr, "the station did not start\n");
        std::exit(1);
    }
    // The first asks open the ports; what is measured is the asking after.
    runFor(std::chrono::seconds(2));
    const double cpuBefore = bench::processCpuSeconds();
    QElapsedTimer clock;
    clock.start();
    runFor(std::chrono::seconds(kIdleSeconds));
    return (bench::processCpuSeconds() - cpuBefore) / (double(clock.nsecsElapsed()) / 1e9);
}

struct Throughput {
    int handsets = 0;
    int failed = 0;
    double seconds = 0;
    double cpuSeconds = 0;
    // From a handset's answer to its result, each handset, and to its record
    // going out (its begun row kept).
    std::vector<double> answerToResultMs;
    std::vector<double> answerToWritingMs;
};

std::chrono::milliseconds wireTimeAt4800(qsizetype bytes) {
    return MSComm::transmitTime(bytes, 4800);
}

// Each handset done is taken out at once; its cradle, once it has seen it
// go, gets the next one.
Throughput throughput(const QTemporaryDir& dir, const QString& parameterFile, int cradles,
                      std::chrono::seconds time) {
    const Simulators handsets = simulators(cradles, {QStringLiteral("--next-serial")});
    const session::Invocation write = stationWrite(dir, parameterFile, handsets);
    session::DroppedResults out;
    ConsoleTelling telling;
    StationRun station(write, out, telling);
    Throughput figures;
    std::vector<QElapsedTimer> answered(handsets.size());
    QObject::connect(&station, &StationRun::handsetDone, &station,
                     [&](int port, const station::JobEnded& ended) {
                         ++figures.handsets;
                         if (!ended.passed)
                             ++figures.failed;
                         if (answered[port - 1].isValid())
                             figures.answerToResultMs.push_back(
                                 double(answered[port - 1].nsecsElapsed()) / 1e6);
                         answered[port - 1].invalidate();
                         ::kill(pid_t(handsets[port - 1]->processId()), SIGUSR1);
                     });
    QObject::connect(&station, &StationRun::tileChanged, &station,
                     [&](int port, const station::Tile& tile) {
                         if (tile.state == station::State::Empty)
                             ::kill(pid_t(handsets[port - 1]->processId()), SIGUSR2);
                         if (tile.state == station::State::Detected)
                             answered[port - 1].start();
                         if (tile.state == station::State::Writing && answered[port - 1].isValid())
                             figures.answerToWritingMs.push_back(
                                 double(answered[port - 1].nsecsElapsed()) / 1e6);
                     });
    const double cpuBefore = bench::processCpuSeconds();
    QElapsedTimer clock;
    clock.start();
    if (station.start()) {
        std::fprintf(stderr, "the station did not start\n");
        std::exit(1);
    }
    runFor(time);
    figures.seconds = double(clock.nsecsElapsed()) / 1e9;
    figures.cpuSeconds = bench::processCpuSeconds() - cpuBefore;
    return figures;
}

void print(const char* title, const Throughput& figures) {
    std::printf("%-22s %5d handsets (%d failed) in %5.1f s  %7.0f per hour  %6.2f ms CPU each\n",
                title, figures.handsets, figures.failed, figures.seconds,
                figures.handsets / figures.seconds * 3600.0,
                figures.handsets > 0 ? figures.cpuSeconds / figures.handsets * 1000.0 : 0.0);
}

double median(std::vector<double> values) {
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Waits for bytes up to an ETX; false when none came within the reply timer.
bool replyWithin(QSerialPort& port) {
    QByteArray reply;
    while (!reply.contains('\x03')) {
        if (!port.waitForReadyRead(3000))
            return false;
        reply += port.readAll();
    }
    return true;
}

// The same exchanges as a station's job, from a plain serial port that does
// nothing else: the floor the handset itself (here krn-sim's answers) sets.
// From the answer to the first "P?" to the read-back's reply, as the station
// is timed, median of `rounds`.
double bareClientMs(const QByteArray& record, int rounds) {
    const Simulators handset = simulators(1, {});
    QSerialPort port(handset.front()->device());
    port.setBaudRate(4800);
    if (!port.open(QIODevice::ReadWrite)) {
        std::fprintf(stderr, "the bare client's port did not open\n");
        std::exit(1);
    }
    std::vector<double> times;
    for (int round = 0; round < rounds; ++round) {
        port.write(sentframes::identityRequest());
        if (!replyWithin(port))
            continue;
        QElapsedTimer clock;
        clock.start();
        port.write(record);
        const bool acknowledged = replyWithin(port);
        port.write(sentframes::identityRequest());
        if (acknowledged && replyWithin(port))
            times.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    return median(times);
}

// The frames carry the handset's identity: every simulated handset's has the
// length of the first one's.
params::ParameterEntries writtenEntries() {
    params::ParameterEntries entries = bench::sampleEntries();
    entries.snr = QStringLiteral("KRN11B010000");
    return entries;
}

void printOnTheLine(const Throughput& figures) {
    const params::ParameterEntries entries = writtenEntries();
    const double wire = double(wireTimeAt4800(params::writeBytesOnTheLine(entries, true)).count());
    const qsizetype askBytes =
        sentframes::identityRequest().size() + params::encodeRecord(entries).size() - 2;
    const double onTheLine =
        median(figures.answerToResultMs) + double(wireTimeAt4800(askBytes).count());
    const double ratio = wire > 0 ? onTheLine / wire : 0.0;
    std::printf("on the line, 1 cradle: %.0f ms a handset (median of %zu), its frames' wire "
                "time %.0f ms: %.3f   aim <= 1.05: %s\n",
                onTheLine, figures.answerToResultMs.size(), wire, ratio,
                ratio > 0 && ratio <= 1.05 ? "met" : "NOT met");
    std::printf("  of it from the answer to the record going out (the begun row kept): %.0f ms\n",
                median(figures.answerToWritingMs));
    const double bare =
        bareClientMs(params::encodeRecord(entries), 7) + double(wireTimeAt4800(askBytes).count());
    std::printf("  a bare serial client doing the same exchanges with the same handset: %.0f ms "
                "(%.3f of the wire time); the station against it: %.3f\n",
                bare, wire > 0 ? bare / wire : 0.0, bare > 0 ? onTheLine / bare : 0.0);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const std::chrono::seconds time(argc > 1 ? std::atoi(argv[1]) : 40);
    QTemporaryDir dir;
    // The station's default file is one of its own, not the user's.
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir.path()));
    const QString parameterFile = bench::writeParameterFile(dir, bench::sampleEntries());

    std::printf("station at 4800 baud against krn-sim --baud 4800\n\n");
    const double idle = idleShare(dir, parameterFile);
    std::printf("idle, %d empty cradles asking: %.3f %% of one core   aim < %.0f %%: %s\n\n",
                kCradles, idle * 100.0, kAimIdleShare * 100.0,
                idle < kAimIdleShare ? "met" : "NOT met");

    const Throughput one = throughput(dir, parameterFile, 1, time);
    print("1 cradle", one);
    printOnTheLine(one);
    const Throughput eight = throughput(dir, parameterFile, kCradles, time);
    print("8 cradles", eight);
    const double ratio =
        one.handsets > 0 ? (eight.handsets / eight.seconds) / (one.handsets / one.seconds) : 0.0;
    std::printf("\nhandsets per hour, 8 cradles / 1 cradle: %.2f   aim >= %.0f: %s\n", ratio,
                kAimRatio, ratio >= kAimRatio ? "met" : "NOT met");
    return 0;
}
