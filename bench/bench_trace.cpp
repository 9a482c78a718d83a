// The handset's trace output through the whole tool: DeviceLink, the shown
// trace window and the trace log file, beside a bare reader that reads the
// same pseudo-terminal and throws the bytes away. Prints the CPU time per
// line of both, their ratio (aim: at most 2), and checks that the log file
// holds every line.
//
//   bench_trace [seconds per run, default 10]

#include "BenchSupport.h"

#include "app/Start.h"
#include "link/DeviceLink.h"
#include "platform/Forms.h"
#include "shared/Allgemein.h"
#include "trace/SIM.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <thread>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// 115200 baud with start and stop bit.
constexpr double kBytesPerSecond = 11520.0;
const QByteArray kEndMarker("TRC END\r");

QByteArray traceLine(int number) {
    return "TRC " + QByteArray::number(number).rightJustified(6, '0') + " BS" +
           QByteArray::number(number % 4 + 1) + " RSSI -" + QByteArray::number(55 + number % 30) +
           '\r';
}

struct Run {
    qint64 lines = 0;
    double cpuSeconds = 0;
    double wallSeconds = 0;
};

// Writes trace lines for `budget`, paced or as fast as the terminal takes
// them, then the end marker; returns the lines written.
qint64 stream(const bench::FarEnd& farEnd, std::chrono::duration<double> budget, bool paced) {
    const auto start = Clock::now();
    qint64 lines = 0;
    qint64 bytes = 0;
    while (Clock::now() - start < budget) {
        const QByteArray line = traceLine(int(lines % 1000000));
        farEnd.write(line);
        ++lines;
        bytes += line.size();
        if (paced)
            std::this_thread::sleep_until(start +
                                          std::chrono::duration<double>(bytes / kBytesPerSecond));
    }
    farEnd.write(kEndMarker);
    return lines;
}

// Reads the terminal's tool side and discards what comes, until the end marker.
Run bareReader(std::chrono::duration<double> budget, bool paced) {
    const bench::FarEnd farEnd;
    const int fd = ::open(qgetenv("KRN_PP_COM1").constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    QSocketNotifier readable(fd, QSocketNotifier::Read);
    QEventLoop loop;
    QByteArray tail;
    QObject::connect(&readable, &QSocketNotifier::activated, &loop, [&] {
        char buffer[4096];
        ssize_t n = 0;
        while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
            tail = (tail + QByteArray(buffer, n)).right(kEndMarker.size());
        if (tail.endsWith(kEndMarker))
            loop.quit();
    });
    Run run;
    const double cpuBefore = bench::threadCpuSeconds();
    const auto start = Clock::now();
    std::thread sender([&] { run.lines = stream(farEnd, budget, paced); });
    loop.exec();
    run.wallSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    run.cpuSeconds = bench::threadCpuSeconds() - cpuBefore;
    sender.join();
    ::close(fd);
    return run;
}

qint64 linesInFile(const QString& name) {
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    return file.readAll().count("TRC ");
}

// The tool as the technician runs it: main window, trace window shown, trace
// switched on with its log file.
Run throughTheTool(std::chrono::duration<double> budget, bool paced, qint64& linesInLog) {
    const bench::FarEnd farEnd;
    allgemein().ManufacturerMode = true;
    Start* start = forms::show<Start>();
    forms::get<Start>()->link().LinkSettings.BaudIndex = 10;
    start->link().MSComm1().setPortOpen(false);
    start->link().InitCOM();
    SIM* window = forms::show<SIM>();
    window->findChild<QAbstractButton*>(QStringLiteral("o_trace_1"))->click();
    const QString logFile = allgemein().FileName;

    QEventLoop loop;
    Run run;
    qint64 received = 0;
    QObject::connect(&start->link().trafficLog(), &TrafficLog::appended, &loop,
                     [&](const wire::BoundedText::Change& change) {
                         ++received;
                         if (change.appended.contains(QStringLiteral("TRC END")))
                             loop.quit();
                     });
    const double cpuBefore = bench::threadCpuSeconds();
    const auto begin = Clock::now();
    std::thread sender([&] { run.lines = stream(farEnd, budget, paced); });
    loop.exec();
    run.wallSeconds = std::chrono::duration<double>(Clock::now() - begin).count();
    run.cpuSeconds = bench::threadCpuSeconds() - cpuBefore;
    sender.join();

    window->findChild<QAbstractButton*>(QStringLiteral("o_trace_0"))->click();
    // The end marker is a line of the log too.
    linesInLog = linesInFile(logFile) - 1;
    start->link().RxTimer().stop();
    window->close();
    start->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    resetAllgemein();
    return run;
}

void report(const char* name, const Run& bare, const Run& tool, qint64 linesInLog) {
    const double barePerLine = 1e6 * bare.cpuSeconds / double(bare.lines);
    const double toolPerLine = 1e6 * tool.cpuSeconds / double(tool.lines);
    std::printf("%-10s bare reader: %8lld lines, %6.2f us CPU/line, %5.1f %% of a core\n", name,
                bare.lines, barePerLine, 100 * bare.cpuSeconds / bare.wallSeconds);
    std::printf("%-10s tool:        %8lld lines, %6.2f us CPU/line, %5.1f %% of a core\n", name,
                tool.lines, toolPerLine, 100 * tool.cpuSeconds / tool.wallSeconds);
    std::printf("%-10s ratio tool/bare: %.2f (aim <= 2); log file holds %lld of %lld lines: %s\n\n",
                name, toolPerLine / barePerLine, linesInLog, tool.lines,
                linesInLog == tool.lines ? "complete" : "LINES MISSING");
}

} // namespace

int main(int argc, char** argv) {
    bench::preferOffscreen();
    QApplication application(argc, argv);
    messages::install(std::make_unique<bench::CountingMessages>());
    const std::chrono::duration<double> budget(argc > 1 ? std::atof(argv[1]) : 10.0);
    QTemporaryDir folder;
    QDir::setCurrent(folder.path());

    bool complete = true;
    for (const bool paced : {true, false}) {
        const Run bare = bareReader(budget, paced);
        qint64 linesInLog = 0;
        const Run tool = throughTheTool(budget, paced, linesInLog);
        report(paced ? "paced" : "flat out", bare, tool, linesInLog);
        complete = complete && linesInLog == tool.lines;
    }
    return complete ? 0 : 1;
}
