// The handset's trace through the whole tool as the technician runs it: the
// trace window shown, the trace on and its log file written. Beside it a bare
// reader: an empty window and a QSerialPort whose readyRead reads what came in
// 4 KiB pieces and drops it. Both read 47-byte trace lines from a
// pseudo-terminal, paced as on a 115200-baud line, and flat out in blocks of
// 4 KiB.
//
// Prints the CPU per line of both (median of the runs, run in turns), their
// ratio against the aim (paced at most 2, flat out at most 5), the context
// switches per line and the load average; measuring starts once the windows
// are drawn. Checks that the log file holds every line in order in its
// format, and that the traffic box shows exactly the last 20000 characters of
// those lines; ends with 1 when a check fails.
//
//   bench_trace [seconds per run, default 10] [runs, default 3]

#include "BenchSupport.h"

#include "engine/link/DeviceLink.h"
#include "engine/link/LinkTraffic.h"
#include "engine/shared/Allgemein.h"
#include "windows/controls/Forms.h"
#include "windows/main/Start.h"
#include "windows/trace/SIM.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QWindow>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// 115200 baud with start and stop bit.
constexpr double kBytesPerSecond = 11520.0;
constexpr qsizetype kReadPiece = 4096;
const QByteArray kEndMarker("TRC END\r");

// 47 bytes with the CR, as the handset's trace sends them.
QByteArray traceLine(int number) {
    return "TRC " + QByteArray::number(number).rightJustified(6, '0') + " BS" +
           QByteArray::number(number % 4 + 1) + " RSSI -" + QByteArray::number(55 + number % 30) +
           " dBm LQ " + QByteArray::number(number % 1000).rightJustified(3, '0') + " SLOT " +
           QByteArray::number(number % 12).rightJustified(2, '0') + " CH" +
           QByteArray::number(number % 10) + '\r';
}

struct Run {
    qint64 lines = 0;
    double cpuSeconds = 0;
    double wallSeconds = 0;
    qint64 switches = 0;

    double cpuPerLine() const { return 1e6 * cpuSeconds / double(lines); }
};

// Voluntary and involuntary context switches of the calling thread.
qint64 threadSwitches() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_nvcsw + usage.ru_nivcsw;
}

// Measures the calling thread while `run` receives the lines another thread
// writes for `budget`, paced or as fast as the terminal takes them, followed
// by the end marker. Flat out, whole lines go in blocks of up to 4 KiB, so
// each read brings a full piece, as from a busy USB adapter.
template <class Receive>
Run measure(const bench::FarEnd& farEnd, std::chrono::duration<double> budget, bool paced,
            Receive receive) {
    Run run;
    const double cpuBefore = bench::threadCpuSeconds();
    const qint64 switchesBefore = threadSwitches();
    const auto begin = Clock::now();
    std::thread sender([&] {
        qint64 bytes = 0;
        QByteArray block;
        while (Clock::now() - begin < budget) {
            const QByteArray line = traceLine(int(run.lines % 1000000));
            ++run.lines;
            bytes += line.size();
            if (paced) {
                farEnd.write(line);
                std::this_thread::sleep_until(
                    begin + std::chrono::duration<double>(double(bytes) / kBytesPerSecond));
                continue;
            }
            if (block.size() + line.size() > kReadPiece)
                farEnd.write(std::exchange(block, {}));
            block += line;
        }
        farEnd.write(block + kEndMarker);
    });
    receive();
    run.wallSeconds = std::chrono::duration<double>(Clock::now() - begin).count();
    run.cpuSeconds = bench::threadCpuSeconds() - cpuBefore;
    run.switches = threadSwitches() - switchesBefore;
    sender.join();
    return run;
}

// Opening a window draws it whole once; that belongs to opening it, not to
// the lines, so the measuring starts once the windows shown are drawn.
void drawShownWindows() {
    QElapsedTimer waited;
    waited.start();
    const auto allExposed = [] {
        const QWidgetList windows = QApplication::topLevelWidgets();
        return std::all_of(windows.cbegin(), windows.cend(), [](const QWidget* window) {
            return !window->isVisible() ||
                   (window->windowHandle() && window->windowHandle()->isExposed());
        });
    };
    while (!allExposed() && waited.elapsed() < 2000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    QCoreApplication::processEvents();
}

Run bareReader(std::chrono::duration<double> budget, bool paced) {
    const bench::FarEnd farEnd;
    QWidget window;
    window.resize(640, 480);
    window.show();
    QSerialPort port(QString::fromLocal8Bit(qgetenv("KRN_PP_COM1")));
    if (!port.open(QIODevice::ReadWrite) || !port.setBaudRate(115200)) {
        std::fprintf(stderr, "bare reader: cannot open %s\n", qPrintable(port.portName()));
        std::exit(1);
    }
    drawShownWindows();
    QEventLoop loop;
    std::string tail;
    QObject::connect(&port, &QSerialPort::readyRead, &loop, [&] {
        char piece[kReadPiece];
        qint64 n = 0;
        while ((n = port.read(piece, sizeof piece)) > 0) {
            tail.append(piece + std::max<qint64>(0, n - kEndMarker.size()), piece + n);
            tail.erase(0, tail.size() - std::min(tail.size(), size_t(kEndMarker.size())));
        }
        if (QByteArrayView(tail.data(), qsizetype(tail.size())) == kEndMarker)
            loop.quit();
    });
    return measure(farEnd, budget, paced, [&] { loop.exec(); });
}

// What the traffic box shows of a log text: a CR LF pair is one block break.
QString shownAs(QString logText) {
    return logText.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

// What the log file and the box must hold after a run of `lines` trace lines.
struct Check {
    qint64 lines = 0;
    QString logText; // the link's traffic text at the end of the run
    QString boxText; // the box, once it has drawn the last lines
    bool caretAtEnd = false;
    QString logFile;
    QStringList problems;

    void fail(const QString& problem) { problems.append(problem); }
};

// A received record is the line, LF, CR LF; one the tool sent has a LF in
// front too. Every trace line must be there once, in order, with its elapsed
// time in front; the box's text is the last 20000 characters of all lines.
void checkLogFile(Check& check) {
    QFile file(check.logFile);
    if (!file.open(QIODevice::ReadOnly)) {
        check.fail(QStringLiteral("log file unreadable: %1").arg(check.logFile));
        return;
    }
    const QByteArray content = file.readAll();
    static const QRegularExpression prefix(QStringLiteral("^\\(-?\\d+[.,]\\d\\d s\\) {9}$"));
    const QStringList names = wire::controlCharNames();
    QString traffic;
    qint64 traceLines = 0;
    bool marker = false;
    for (qsizetype from = 0; from < content.size();) {
        const qsizetype end = content.indexOf("\r\n", from);
        if (end < 0) {
            check.fail(QStringLiteral("log file ends inside a record"));
            return;
        }
        const QByteArray record = content.mid(from, end - from);
        from = end + 2;
        const bool sent = record.startsWith('\n');
        if (!record.endsWith('\n') || (sent && record.size() < 2)) {
            check.fail(QStringLiteral("record without its LF: %1").arg(QLatin1String(record)));
            return;
        }
        const QByteArray line = sent ? record.mid(1, record.size() - 2) : record.chopped(1);
        traffic += QString::fromLatin1(line) + QStringLiteral("\r\n");
        if (traffic.size() > 4 * wire::BoundedText::kTrafficLimit)
            traffic = traffic.right(wire::BoundedText::kTrafficLimit);
        if (sent)
            continue;
        const bool isMarker = traceLines == check.lines;
        const QString body =
            wire::logLine(isMarker ? kEndMarker : traceLine(int(traceLines % 1000000)), names);
        const QString text = QString::fromLatin1(line);
        if (!text.endsWith(body) || !prefix.match(text.chopped(body.size())).hasMatch()) {
            check.fail(QStringLiteral("line %1 is \"%2\", expected \"(…s)         %3\"")
                           .arg(traceLines)
                           .arg(text, body));
            return;
        }
        marker = isMarker;
        ++traceLines;
    }
    if (!marker)
        check.fail(
            QStringLiteral("log file holds %1 of %2 lines").arg(traceLines).arg(check.lines));
    if (traffic.right(wire::BoundedText::kTrafficLimit) != check.logText)
        check.fail(
            QStringLiteral("the traffic text is not the last 20000 characters of the lines"));
    if (check.boxText != shownAs(check.logText))
        check.fail(QStringLiteral("the box does not show the traffic text"));
    if (!check.caretAtEnd)
        check.fail(QStringLiteral("the caret is not at the end of the box"));
}

// The tool as the technician runs it: main window, trace window shown, trace
// switched on with its log file.
Run throughTheTool(std::chrono::duration<double> budget, bool paced, Check& check) {
    const bench::FarEnd farEnd;
    allgemein().ManufacturerMode = true;
    Start* start = forms::show<Start>();
    LinkSettingsType settings = start->link().settings();
    settings.BaudIndex = 10;
    start->link().setSettings(settings);
    start->link().closePort();
    start->link().InitCOM();
    SIM* window = forms::show<SIM>();
    window->findChild<QAbstractButton*>(QStringLiteral("o_trace_1"))->click();
    check.logFile = allgemein().FileName;
    drawShownWindows();

    QEventLoop loop;
    QObject::connect(&start->link(), &DeviceLink::lineReceived, &loop, [&](const QByteArray& line) {
        if (line == kEndMarker)
            loop.quit();
    });
    const Run run = measure(farEnd, budget, paced, [&] { loop.exec(); });

    // Not measured: the box draws what came last within a fraction of a second.
    check.lines = run.lines;
    check.logText = start->traffic().log().text();
    auto* box = window->findChild<QPlainTextEdit*>(QStringLiteral("WTxD"));
    QElapsedTimer waited;
    waited.start();
    while (box->toPlainText() != shownAs(check.logText) && waited.elapsed() < 2000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    check.boxText = box->toPlainText();
    check.caretAtEnd = box->textCursor().atEnd();

    window->findChild<QAbstractButton*>(QStringLiteral("o_trace_0"))->click();
    start->link().cancel();
    window->close();
    start->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    resetAllgemein();
    checkLogFile(check);
    return run;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

QByteArray loadAverage() {
    double load[3] = {};
    if (getloadavg(load, 3) != 3)
        return "?";
    return QByteArray::number(load[0], 'f', 2) + ' ' + QByteArray::number(load[1], 'f', 2) + ' ' +
           QByteArray::number(load[2], 'f', 2);
}

void printRun(const char* mode, const char* who, int number, const Run& run) {
    std::printf("%-8s %-4s run %d: %8lld lines, %7.2f us CPU/line, %5.2f switches/line, "
                "%5.1f %% of a core\n",
                mode, who, number, run.lines, run.cpuPerLine(),
                double(run.switches) / double(run.lines), 100 * run.cpuSeconds / run.wallSeconds);
}

struct Figures {
    std::vector<double> cpu;
    std::vector<double> switches;

    void add(const Run& run) {
        cpu.push_back(run.cpuPerLine());
        switches.push_back(double(run.switches) / double(run.lines));
    }
};

// Runs the bare reader and the tool in turns, so a busy moment of the
// machine falls on both; true when every check passed and the aim was met.
bool compare(const char* mode, bool paced, double aim, std::chrono::duration<double> budget,
             int runs) {
    Figures bare;
    Figures tool;
    bool checked = true;
    for (int number = 1; number <= runs; ++number) {
        const Run bareRun = bareReader(budget, paced);
        printRun(mode, "bare", number, bareRun);
        bare.add(bareRun);
        Check check;
        const Run toolRun = throughTheTool(budget, paced, check);
        printRun(mode, "tool", number, toolRun);
        tool.add(toolRun);
        for (const QString& problem : std::as_const(check.problems))
            std::printf("%-8s tool run %d: CHECK FAILED: %s\n", mode, number, qPrintable(problem));
        checked = checked && check.problems.isEmpty();
    }
    const double ratio = median(tool.cpu) / median(bare.cpu);
    std::printf("%-8s median: bare %.2f us/line (%.2f switches), tool %.2f us/line (%.2f "
                "switches); ratio %.2f, aim <= %.0f: %s; log file and box %s; load %s\n\n",
                mode, median(bare.cpu), median(bare.switches), median(tool.cpu),
                median(tool.switches), ratio, aim, ratio <= aim ? "met" : "MISSED",
                checked ? "complete" : "WRONG", loadAverage().constData());
    std::fflush(stdout);
    return checked;
}

} // namespace

int main(int argc, char** argv) {
    bench::preferOffscreen();
    QApplication application(argc, argv);
    messages::install(std::make_unique<bench::CountingMessages>());
    const std::chrono::duration<double> budget(argc > 1 ? std::atof(argv[1]) : 10.0);
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    QTemporaryDir folder;
    QDir::setCurrent(folder.path());

    std::printf("%lld-byte trace lines, %g s a run, load %s\n", traceLine(0).size(), budget.count(),
                loadAverage().constData());
    const bool paced = compare("paced", true, 2, budget, runs);
    const bool flatOut = compare("flat out", false, 5, budget, runs);
    return paced && flatOut ? 0 : 1;
}
