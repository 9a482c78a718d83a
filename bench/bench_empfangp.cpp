// CPU time of the identity request's waiting loop while the handset does not
// answer: EmpfangP waits for the 2 s reply timer on events, so the wait should
// cost next to nothing. Compared with the same wait while trace lines keep
// arriving, and with a loop that polls instead of waiting.

#include "BenchSupport.h"

#include "engine/link/DeviceLink.h"
#include "engine/shared/Allgemein.h"
#include "windows/controls/WindowExchanges.h"
#include "windows/controls/WindowFeedback.h"

#include <QApplication>
#include <QDeadlineTimer>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kAimCpuMilliseconds = 50;
constexpr auto kReplyTimeout = 2000ms;
// 115200 baud with start and stop bit.
constexpr double kLineRate = 11520.0;

struct Figures {
    double wallSeconds = 0;
    double threadCpuSeconds = 0;
    double processCpuSeconds = 0;
};

template <typename Wait> Figures measure(Wait wait) {
    Figures figures;
    const double threadBefore = bench::threadCpuSeconds();
    const double processBefore = bench::processCpuSeconds();
    const auto start = Clock::now();
    wait();
    figures.wallSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    figures.threadCpuSeconds = bench::threadCpuSeconds() - threadBefore;
    figures.processCpuSeconds = bench::processCpuSeconds() - processBefore;
    return figures;
}

// Trace lines of about 50 bytes at the pace of a 115200 baud line, none of
// them ending with ETX, until `stop` is set.
void sendTraceLines(const bench::FarEnd& farEnd, const std::atomic<bool>& stop) {
    const QByteArray line = "T12345 RSSI -67 dBm BS 12A3F3 slot 5 IDLE ........\r";
    const auto start = Clock::now();
    qint64 sent = 0;
    while (!stop) {
        farEnd.write(line);
        sent += line.size();
        std::this_thread::sleep_until(start +
                                      std::chrono::duration<double>(double(sent) / kLineRate));
    }
}

// The waiting loop as it would look polling: every pass returns at once.
void pollForTimeout(const DeviceLink& link) {
    const QDeadlineTimer deadline(kReplyTimeout);
    while (!link.RxBuffer().endsWith(wire::ETX) && !deadline.hasExpired())
        QCoreApplication::processEvents();
}

void print(const char* what, const Figures& f, bool withAim) {
    std::printf("%-44s %7.2f %10.1f %11.1f %s\n", what, f.wallSeconds, 1000 * f.threadCpuSeconds,
                1000 * f.processCpuSeconds,
                withAim ? (1000 * f.threadCpuSeconds < kAimCpuMilliseconds ? "met" : "MISSED")
                        : "");
}

} // namespace

int main(int argc, char** argv) {
    bench::preferOffscreen();
    QApplication application(argc, argv);
    auto service = std::make_unique<bench::CountingMessages>();
    bench::CountingMessages& messages = *service;
    messages::install(std::move(service));
    const bench::FarEnd farEnd;
    WindowFeedback feedback;
    DeviceLink link(feedback);
    WindowExchanges exchanges(link, feedback);
    link.setSettings(bench::linkDefaults());
    link.InitCOM();
    if (!link.portOpen()) {
        std::fprintf(stderr, "the port did not open\n");
        return 1;
    }

    std::printf("EmpfangP against a handset that never answers (2 s reply timer)\n"
                "aim: under %.0f ms CPU for the whole wait\n\n",
                kAimCpuMilliseconds);
    std::printf("%-44s %7s %10s %11s %s\n", "wait", "wall s", "CPU ms", "process ms", "aim");

    const Figures silent = measure([&] { exchanges.EmpfangP(); });
    print("EmpfangP, silent line", silent, true);
    if (!link.ReplyTimedOut() || messages.shown != 1) {
        std::fprintf(stderr, "EmpfangP did not end by its time-out\n");
        return 1;
    }

    std::atomic<bool> stop = false;
    std::thread talker([&] { sendTraceLines(farEnd, stop); });
    const Figures tracing = measure([&] { exchanges.EmpfangP(); });
    stop = true;
    talker.join();
    print("EmpfangP, trace lines at 115200 baud", tracing, false);
    std::printf("%-44s %7s %10.0f\n", "  bytes collected meanwhile", "",
                double(link.RxBuffer().size()));

    const Figures polling = measure([&] { pollForTimeout(link); });
    print("for comparison: a loop that polls", polling, false);
    std::printf("\n'CPU ms' is the waiting thread; 'process ms' includes the thread that "
                "sends the trace lines.\n");
    return 0;
}
