// Throughput of the receive path with the trace on: cutting replies out of the
// receive buffer, rendering them as traffic lines, keeping the bounded traffic
// text and mirroring it in the traffic box. Compared in the same run with the
// naive way of rewriting the whole text for every line.

#include "BenchSupport.h"

#include "engine/link/DeviceLink.h"
#include "engine/link/LinkTraffic.h"
#include "engine/link/Wire.h"
#include "engine/platform/Clock.h"
#include "engine/shared/Allgemein.h"
#include "windows/controls/WindowFeedback.h"
#include "windows/trace/TrafficView.h"

#include <QApplication>
#include <QEventLoop>
#include <QPlainTextEdit>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>

using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kBudget = 1500ms;
// About what one read of a pseudo-terminal or a USB adapter brings.
constexpr qsizetype kChunk = 4096;
// 115200 baud with start and stop bit: 11520 bytes a second.
constexpr double kLineRate = 11520.0;
constexpr double kAim = 100 * kLineRate;
const QByteArray kEndMarker = "END OF BENCH STREAM\r";

struct Result {
    const char* path;
    qint64 bytes = 0;
    qint64 lines = 0;
    double wallSeconds = 0;
    double cpuSeconds = 0; // of the thread that receives
    qint64 notifications = 0;
};

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Trace output as the handset sends it: text lines of 40 to 60 bytes ending
// with CR, now and then an acknowledgement STX ACK ETX. Ends with a CR, so the
// stream can be sent over and over.
QByteArray traceStream(qsizetype size) {
    QByteArray stream;
    stream.reserve(size + 64);
    for (int n = 1; stream.size() < size || !stream.endsWith(wire::CR); ++n) {
        if (n % 25 == 0) {
            stream += QByteArray() + wire::STX + wire::ACK + wire::ETX;
            continue;
        }
        QByteArray line = "T" + QByteArray::number(n % 100000) + " RSSI -" +
                          QByteArray::number(40 + n % 50) + " dBm BS " +
                          QByteArray::number(0x12A3F0 + n % 7, 16).toUpper() + " slot " +
                          QByteArray::number(n % 12);
        const qsizetype length = 39 + (n * 7) % 21;
        while (line.size() < length)
            line += n % 3 == 0 ? '.' : ' ';
        line.truncate(length);
        stream += line + wire::CR;
    }
    return stream;
}

// One receive notification with the trace on, as the link does it: every
// reply cut out of the buffer is rendered and handed to `log`.
qint64 receiveChunk(QByteArray& rxBuffer, const char* chunk, qsizetype size,
                    const std::function<void(const QString&)>& log) {
    static const float sendTime = daytime::secondsSinceMidnight();
    rxBuffer.append(chunk, size);
    qint64 lines = 0;
    while (std::optional<wire::ReplyCut> cut = wire::cutReply(rxBuffer)) {
        const float elapsed = wire::secondsSince(sendTime, daytime::secondsSinceMidnight());
        const QString elapsedText = wire::elapsedText(elapsed);
        log(wire::replyPrefix(elapsedText, cut->reply) +
            wire::logLine(cut->reply, wire::controlCharNames()));
        ++lines;
    }
    return lines;
}

// Feeds the stream, chunk by chunk and over and over, for the time budget;
// `afterChunk` stands for the rest of one turn of the event loop.
Result runInProcess(const char* path, const QByteArray& stream,
                    const std::function<void(const QString&)>& log,
                    const std::function<void()>& afterChunk = {}) {
    Result result{path};
    QByteArray rxBuffer;
    qsizetype offset = 0;
    const double cpuBefore = bench::threadCpuSeconds();
    const auto start = Clock::now();
    while (Clock::now() - start < kBudget) {
        const qsizetype size = std::min(kChunk, stream.size() - offset);
        result.lines += receiveChunk(rxBuffer, stream.constData() + offset, size, log);
        if (afterChunk)
            afterChunk();
        result.bytes += size;
        result.notifications += 1;
        offset = (offset + size) % stream.size();
    }
    result.wallSeconds = secondsSince(start);
    result.cpuSeconds = bench::threadCpuSeconds() - cpuBefore;
    return result;
}

std::unique_ptr<TrafficView> shownView(TrafficLog& log) {
    auto view = std::make_unique<TrafficView>(log);
    view->resize(560, 560);
    view->show();
    return view;
}

Result pureWithBoundedText(const QByteArray& stream) {
    wire::BoundedText text;
    return runInProcess("(a) cut, render, BoundedText", stream,
                        [&](const QString& line) { text.append(line); });
}

Result pureWithTrafficView(const QByteArray& stream) {
    TrafficLog log;
    const std::unique_ptr<TrafficView> view = shownView(log);
    return runInProcess(
        "(a) ... + TrafficLog + TrafficView", stream,
        [&](const QString& line) { log.appendLine(line); },
        [] { QCoreApplication::processEvents(); });
}

void rewrite(QString& text, const QString& line) {
    text = text + line + QStringLiteral("\r\n");
    if (text.size() > wire::BoundedText::kTrafficLimit)
        text = text.right(wire::BoundedText::kTrafficLimit);
}

Result baselineWithoutView(const QByteArray& stream) {
    QString text;
    return runInProcess("(c) rewrite whole text", stream,
                        [&](const QString& line) { rewrite(text, line); });
}

Result baselineWithView(const QByteArray& stream) {
    QString text;
    QPlainTextEdit edit;
    edit.resize(560, 560);
    edit.show();
    return runInProcess(
        "(c) rewrite + setPlainText", stream,
        [&](const QString& line) {
            rewrite(text, line);
            edit.setPlainText(text);
            edit.moveCursor(QTextCursor::End);
        },
        [] { QCoreApplication::processEvents(); });
}

// Writes the stream as fast as the terminal takes it, over and over for the
// time budget, then the rest of the line under way and the end marker;
// returns the bytes written.
qint64 sendFlatOut(const bench::FarEnd& farEnd, const QByteArray& stream) {
    const auto until = Clock::now() + kBudget;
    qsizetype offset = 0;
    qint64 total = 0;
    while (Clock::now() < until) {
        const qsizetype size = std::min(kChunk, stream.size() - offset);
        farEnd.write(stream.constData() + offset, size);
        total += size;
        offset = (offset + size) % stream.size();
    }
    // The marker is a line of its own only behind a whole line: the chunk
    // last written may have ended inside one.
    if (offset != 0 && stream.at(offset - 1) != wire::CR) {
        const qsizetype end = stream.indexOf(wire::CR, offset) + 1;
        farEnd.write(stream.constData() + offset, end - offset);
        total += end - offset;
    }
    farEnd.write(kEndMarker);
    return total + kEndMarker.size();
}

// Writes the stream line by line at the pace of a 115200 baud line for the
// time budget, then the end marker; returns the bytes written.
qint64 sendAtLineRate(const bench::FarEnd& farEnd, const QByteArray& stream) {
    const auto start = Clock::now();
    qsizetype offset = 0;
    qint64 total = 0;
    while (Clock::now() - start < kBudget) {
        const qsizetype end = stream.indexOf(wire::CR, offset) + 1;
        farEnd.write(stream.constData() + offset, end - offset);
        total += end - offset;
        offset = end % stream.size();
        std::this_thread::sleep_until(start +
                                      std::chrono::duration<double>(double(total) / kLineRate));
    }
    farEnd.write(kEndMarker);
    return total + kEndMarker.size();
}

using Sender = qint64 (*)(const bench::FarEnd&, const QByteArray&);

// The traffic as the window tool shows it, with the port's notifications
// counted: each is one arrival.
class CountedTraffic final : public TrafficObserver {
public:
    explicit CountedTraffic(LinkTraffic& shown) : shown_(shown) {}

    void sending(Sent kind, const QByteArray& frame) override { shown_.sending(kind, frame); }
    void arrivalBegins() override {
        ++arrivals;
        shown_.arrivalBegins();
    }
    void arrivalEnds() override { shown_.arrivalEnds(); }
    void replyLogged(const QByteArray& reply) override { shown_.replyLogged(reply); }
    void receiveCleared() override { shown_.receiveCleared(); }

    qint64 arrivals = 0;

private:
    LinkTraffic& shown_;
};

// The real thing: a handset streaming trace output into a pseudo-terminal,
// received by DeviceLink through its port notifications.
Result throughDeviceLink(const char* path, const QByteArray& stream, bool withView,
                         Sender send = sendFlatOut) {
    const bench::FarEnd farEnd;
    WindowFeedback feedback;
    DeviceLink link(feedback);
    LinkTraffic traffic;
    CountedTraffic counted(traffic);
    link.setTrafficObserver(&counted);
    link.setSettings(bench::linkDefaults());
    link.setTraceOn(true);
    traffic.restartElapsedTimes();
    link.InitCOM();
    if (!link.portOpen()) {
        std::fprintf(stderr, "the port did not open\n");
        std::exit(1);
    }
    std::unique_ptr<TrafficView> view;
    if (withView)
        view = shownView(traffic.log());

    Result result{path};
    QEventLoop loop;
    QObject::connect(&traffic.log(), &TrafficLog::appended, &loop, [&] { ++result.lines; });
    QObject::connect(&link, &DeviceLink::lineReceived, &loop, [&](const QByteArray& line) {
        if (line == kEndMarker)
            loop.quit();
    });
    QTimer::singleShot(kBudget + 10s, &loop, [&] {
        std::fprintf(stderr, "%s: the end of the stream did not arrive\n", path);
        loop.quit();
    });

    const double cpuBefore = bench::threadCpuSeconds();
    const auto start = Clock::now();
    std::thread sender([&] { result.bytes = send(farEnd, stream); });
    loop.exec();
    result.wallSeconds = secondsSince(start);
    result.cpuSeconds = bench::threadCpuSeconds() - cpuBefore;
    result.notifications = counted.arrivals;
    sender.join();
    return result;
}

void print(const Result& r) {
    const double rate = double(r.bytes) / r.wallSeconds;
    const double cpuRate = double(r.bytes) / r.cpuSeconds;
    std::printf("%-36s %9.2f %11.0f %9.2f %8.1f %9.0f\n", r.path, rate / 1e6,
                double(r.lines) / r.wallSeconds, cpuRate / 1e6, rate / kAim,
                double(r.bytes) / double(std::max<qint64>(r.notifications, 1)));
}

} // namespace

int main(int argc, char** argv) {
    bench::preferOffscreen();
    QApplication application(argc, argv);
    messages::install(std::make_unique<bench::CountingMessages>());

    const QByteArray stream = traceStream(1 << 20);
    std::printf("receive path, trace on; lines of 40-60 bytes with CR, every 25th an ACK frame\n"
                "aim: %.2f MB/s = 100 x 115200 baud; 'MB/s cpu' = bytes per second of CPU time "
                "of the receiving thread\n\n",
                kAim / 1e6);
    std::printf("%-36s %9s %11s %9s %8s %9s\n", "path", "MB/s", "lines/s", "MB/s cpu", "x aim",
                "B/notif");
    print(pureWithBoundedText(stream));
    print(pureWithTrafficView(stream));
    print(throughDeviceLink("(b) DeviceLink over a pty", stream, false));
    print(throughDeviceLink("(b) DeviceLink over a pty + view", stream, true));
    print(baselineWithoutView(stream));
    print(baselineWithView(stream));

    const Result paced = throughDeviceLink("(d) DeviceLink + view", stream, true, sendAtLineRate);
    std::printf("\n(d) DeviceLink + view, stream paced at 115200 baud: %.0f bytes/s, %.0f "
                "lines/s, %.0f notifications/s;\n    receiving thread busy %.1f ms per "
                "second (%.1f %% of one core)\n",
                double(paced.bytes) / paced.wallSeconds, double(paced.lines) / paced.wallSeconds,
                double(paced.notifications) / paced.wallSeconds,
                1000 * paced.cpuSeconds / paced.wallSeconds,
                100 * paced.cpuSeconds / paced.wallSeconds);
    return 0;
}
