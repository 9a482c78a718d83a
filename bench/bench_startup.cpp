// How long the window tool takes from its process start until its main
// window is seen, against an empty Qt window on the same machine. Each round
// starts fresh processes: the floor (startup_floor, Qt Widgets alone), this
// binary with --empty-window (an empty window with the tool's libraries
// loaded) and this binary with --tool, which does what the tool's main()
// does, logs in through the login window's own controls as soon as that
// window is seen and reports when the main window's first frame is painted.
// The port is a pseudo-terminal named by KRN_PP_COM1; settings and the
// record's default file live in a temporary folder. Aim: the main window
// within 1.3 times the empty window with the same libraries, so that what
// the tool does before its first frame costs little beside loading Qt; the
// figures against Qt Widgets alone show what loading the tool's libraries
// costs on top. An empty window paints no text: the floor's window with one
// line of text shows what the fonts cost, which no window with text escapes
// (fontconfig reads its whole configuration on the first text).
//
//   bench_startup [rounds]

#include "BenchSupport.h"
#include "FirstFrame.h"
#include "windows/controls/Forms.h"
#include "windows/controls/Messages.h"
#include "windows/controls/QtTexts.h"
#include "windows/main/Start.h"
#include "windows/main/frmLogin.h"

#include <QApplication>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <vector>

namespace {

constexpr double kAimRatio = 1.3;
constexpr int kChildTimeoutMs = 20000;

// A message at start-up means the start went wrong (no port, no settings):
// there is nothing to measure then, and a box would wait for a click.
class FailingMessages final : public MessageService {
public:
    void show(const QString& text, const QString&) override { fail(text); }
    bool ask(const QString& text, const QString&) override {
        fail(text);
        return false;
    }
    void beep() override {}

private:
    [[noreturn]] static void fail(const QString& text) {
        std::fprintf(stderr, "the tool said at start-up: %s\n", qPrintable(text));
        std::fflush(nullptr);
        std::_Exit(1);
    }
};

template <class W> bool isWindowOf(QWindow* window) {
    const W* form = forms::existing<W>();
    return form && form->windowHandle() == window;
}

// Types a service technician's name and presses OK, as a later event the
// way the click of a hand would come.
void logIn() {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [] {
            frmLogin* login = forms::existing<frmLogin>();
            login->findChild<QLineEdit*>(QStringLiteral("txtUserName"))
                ->setText(QStringLiteral("Service"));
            login->findChild<QPushButton*>(QStringLiteral("cmdOK"))->click();
        },
        Qt::QueuedConnection);
}

// The end of the tool is not measured: once the main window is seen the
// child goes without closing its port.
[[noreturn]] void endAtOnce() {
    std::fflush(nullptr);
    std::_Exit(0);
}

int runTool(int argc, char** argv) {
    QApplication application(argc, argv);
    messages::install(std::make_unique<FailingMessages>());
    const bench::FirstFrame loginFrame("login", isWindowOf<frmLogin>, logIn);
    const bench::FirstFrame mainFrame("main", isWindowOf<Start>, endAtOnce);
    // From here on what the tool's main() does.
    QApplication::setApplicationName(QStringLiteral("KRN_PP"));
    QApplication::setOrganizationName(QStringLiteral("KRN"));
    qttexts::useGerman();
    forms::show<frmLogin>();
    return QApplication::exec();
}

int runEmptyWindow(int argc, char** argv) {
    QApplication application(argc, argv);
    QWidget window;
    const bench::FirstFrame frame(
        "window", [&window](QWindow* shown) { return shown == window.windowHandle(); }, endAtOnce);
    window.show();
    return QApplication::exec();
}

struct Variant {
    const char* title;
    QString program;
    QStringList arguments;
};

// Milliseconds from the start of the process to each frame it printed.
using Frames = std::map<QString, double>;

std::optional<Frames> runOnce(const Variant& variant) {
    QProcess process;
    const long long started = bench::monotonicNanoseconds();
    process.start(variant.program, variant.arguments);
    if (!process.waitForFinished(kChildTimeoutMs) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        // Qt's warnings of the offscreen platform are told only then.
        std::fprintf(stderr, "%s failed:\n%s\n", variant.title,
                     process.readAllStandardError().constData());
        return std::nullopt;
    }
    Frames frames;
    for (const QByteArray& line : process.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() == 2)
            frames[QString::fromLatin1(fields.at(0))] =
                double(fields.at(1).toLongLong() - started) / 1e6;
    }
    return frames;
}

struct Spread {
    double median = 0;
    double lowest = 0;
    double highest = 0;
};

Spread spreadOf(std::vector<double> values) {
    if (values.empty())
        return {};
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    const double median =
        values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
    return {median, values.front(), values.back()};
}

void printRow(const char* title, const Spread& spread) {
    std::printf("%-50s %8.1f %8.1f %8.1f\n", title, spread.median, spread.lowest, spread.highest);
}

int measure(int rounds) {
    bench::preferOffscreen();
    // Children inherit all of it: the port and folders of their own.
    const bench::FarEnd handset;
    const QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toLocal8Bit());
    qputenv("XDG_CACHE_HOME", home.filePath(QStringLiteral("cache")).toLocal8Bit());
    qputenv("XDG_RUNTIME_DIR", home.path().toLocal8Bit());

    const QString self = QCoreApplication::applicationFilePath();
    const std::vector<Variant> variants = {
        {"empty window (Qt Widgets alone)", QStringLiteral(KRN_STARTUP_FLOOR_PATH), {}},
        {"window with a line of text (Qt Widgets alone)",
         QStringLiteral(KRN_STARTUP_FLOOR_PATH),
         {QStringLiteral("--text")}},
        {"empty window (the tool's libraries)", self, {QStringLiteral("--empty-window")}},
        {"tool", self, {QStringLiteral("--tool")}},
    };
    // One unmeasured round fills the caches of fonts and libraries.
    for (const Variant& variant : variants) {
        if (!runOnce(variant))
            return 1;
    }
    std::vector<double> floor;
    std::vector<double> textFloor;
    std::vector<double> emptyWithLibraries;
    std::vector<double> login;
    std::vector<double> mainWindow;
    for (int round = 0; round < rounds; ++round) {
        // Turn by turn, so a busy moment of the machine does not fall on
        // one variant alone.
        for (size_t turn = 0; turn < variants.size(); ++turn) {
            const size_t index = (turn + size_t(round)) % variants.size();
            const std::optional<Frames> frames = runOnce(variants[index]);
            if (!frames)
                return 1;
            if (index == 0)
                floor.push_back(frames->at(QStringLiteral("window")));
            else if (index == 1)
                textFloor.push_back(frames->at(QStringLiteral("window")));
            else if (index == 2)
                emptyWithLibraries.push_back(frames->at(QStringLiteral("window")));
            else {
                login.push_back(frames->at(QStringLiteral("login")));
                mainWindow.push_back(frames->at(QStringLiteral("main")));
            }
        }
    }
    const Spread floorSpread = spreadOf(floor);
    const Spread textSpread = spreadOf(textFloor);
    const Spread emptySpread = spreadOf(emptyWithLibraries);
    const Spread mainSpread = spreadOf(mainWindow);
    // The aim counts what the tool does itself; loading its libraries is
    // shown against Qt Widgets alone.
    const double ratio = mainSpread.median / emptySpread.median;
    std::printf("process start until the first frame, %d rounds, platform %s\n\n", rounds,
                qgetenv("QT_QPA_PLATFORM").constData());
    std::printf("%-50s %8s %8s %8s\n", "ms", "median", "lowest", "highest");
    printRow(variants[0].title, floorSpread);
    printRow(variants[1].title, textSpread);
    printRow(variants[2].title, emptySpread);
    printRow("tool: login window", spreadOf(login));
    printRow("tool: main window Start after the login", mainSpread);
    std::printf("\n%-50s %8.2f\n", "main window against Qt Widgets alone",
                mainSpread.median / floorSpread.median);
    std::printf("%-50s %8.2f  (aim <= %.1f: %s)\n", "main window against the empty window", ratio,
                kAimRatio, ratio <= kAimRatio ? "met" : "NOT met");
    std::printf("%-50s %8.2f\n", "main window against the window with text",
                mainSpread.median / textSpread.median);
    std::printf("%-50s %8.2f\n", "login window against the window with text",
                spreadOf(login).median / textSpread.median);
    return ratio <= kAimRatio ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (mode == QLatin1String("--tool"))
        return runTool(argc, argv);
    if (mode == QLatin1String("--empty-window"))
        return runEmptyWindow(argc, argv);
    QCoreApplication application(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 21;
    return measure(rounds);
}
