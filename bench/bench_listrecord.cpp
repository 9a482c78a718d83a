// CPU time the tool spends on a base-station list of 10 000 lines: reading
// "Liste1.txt", building the "L:" record and handing it to the port until the
// last byte has been taken by the line, compared with the time the record
// needs on a 4800 baud line. Also the time the station window takes to open
// with that list, which the user waits for.

#include "BenchSupport.h"

#include "engine/baselist/ListRecord.h"
#include "engine/link/DeviceLink.h"
#include "engine/platform/TextFiles.h"
#include "engine/shared/Allgemein.h"
#include "windows/baselist/Basis.h"
#include "windows/controls/Forms.h"
#include "windows/main/Start.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kLines = 10000;
constexpr int kRounds = 5;
constexpr double kWireBaud = 4800;
constexpr double kBitsPerCharacter = 10;
constexpr double kAimPercent = 1.0;

// Nummer, Basis, Zone and a little more: 12 characters a line.
QByteArray listFile() {
    QByteArray file;
    for (int i = 0; i < kLines; ++i)
        file += QByteArray::number(i).rightJustified(5, '0') + " 3F 7 A1" + "\r\n";
    return file;
}

struct Figures {
    double wallSeconds = 0;
    double cpuSeconds = 0;
};

// Wall time comes from the steady clock and CPU time from bench::threadCpuSeconds(), each read
// just before and just after `work`, so only the work itself is measured.
template <typename Work> Figures measure(Work work) {
    const double cpuBefore = bench::threadCpuSeconds();
    const auto start = Clock::now();
    work();
    return {std::chrono::duration<double>(Clock::now() - start).count(),
            bench::threadCpuSeconds() - cpuBefore};
}

// Takes the runs by value and sorts them by CPU time only, so the wall time returned belongs to
// the run with the median CPU time and is not a median of its own; with 5 runs that is the
// third-smallest CPU time. The vector must not be empty.
Figures median(std::vector<Figures> runs) {
    std::sort(runs.begin(), runs.end(),
              [](const Figures& a, const Figures& b) { return a.cpuSeconds < b.cpuSeconds; });
    return runs[runs.size() / 2];
}

// Reads the list file the way the send does and builds the record.
QByteArray readAndBuild() {
    const int number = textfiles::freeFile();
    textfiles::openForInput(number, Basis::listFileName());
    QList<QByteArray> lines;
    while (!textfiles::atEnd(number))
        lines.append(textfiles::lineInput(number));
    textfiles::close(number);
    return stations::listRecord(QStringLiteral("4"), stations::normalisedTime(QStringLiteral("7")),
                                lines);
}

// Takes everything the tool writes until `expected` bytes are in.
class Receiver {
public:
    // The reading thread starts as soon as the object is built. It stops once `expected` bytes are
    // in, or earlier if a read returns zero or less, so received() may then stay short of
    // `expected`.
    Receiver(const bench::FarEnd& farEnd, qsizetype expected)
        : thread_([this, &farEnd, expected] {
              char buffer[65536];
              while (received_ < expected) {
                  const qsizetype n = farEnd.read(buffer, sizeof buffer);
                  if (n <= 0)
                      return;
                  received_ += n;
              }
              // The main thread may be asleep waiting for events.
              QMetaObject::invokeMethod(
                  QCoreApplication::instance(), [] {}, Qt::QueuedConnection);
          }) {}
    // Joining here keeps the thread from outliving `farEnd` or `received_`.
    ~Receiver() { thread_.join(); }
    bool done(qsizetype expected) const { return received_ >= expected; }
    qsizetype received() const { return received_; }

private:
    // This is atomic because the reading thread adds to it while the main thread polls done() and
    // received(). It is declared before `thread_`, so it is already zero when the thread starts.
    std::atomic<qsizetype> received_ = 0;
    std::thread thread_;
};

void print(const char* what, const Figures& f) {
    std::printf("%-52s %9.1f %9.1f\n", what, 1000 * f.wallSeconds, 1000 * f.cpuSeconds);
}

} // namespace

int main(int argc, char** argv) {
    // The counting message service replaces the installed one, so any message box shown during the
    // runs is counted and fails the bench at the end.
    bench::preferOffscreen();
    QApplication application(argc, argv);
    auto service = std::make_unique<bench::CountingMessages>();
    bench::CountingMessages& messages = *service;
    messages::install(std::move(service));

    QTemporaryDir dir;
    // Files the tool opens by a relative name now land in the temporary folder, which is removed
    // at exit.
    QDir::setCurrent(dir.path());
    {
        QFile file(Basis::listFileName());
        if (!file.open(QIODevice::WriteOnly) || file.write(listFile()) < 0) {
            std::fprintf(stderr, "cannot write the list file\n");
            return 1;
        }
    }

    const bench::FarEnd farEnd;
    allgemein().ManufacturerMode = true;
    Start* start = forms::show<Start>();
    if (!start->link().portOpen()) {
        std::fprintf(stderr, "the port did not open\n");
        return 1;
    }

    const QByteArray record = readAndBuild();
    // At 10 bits a character, 4800 baud carries 480 bytes a second, so a record of 4800 bytes
    // would take 10 s.
    const double wireSeconds = double(record.size()) * kBitsPerCharacter / kWireBaud;
    std::printf("Base-station list of %d lines: record of %lld bytes, %.1f s on a %.0f baud "
                "line\naim: under %.1f %% of that in CPU time\n\n",
                kLines, static_cast<long long>(record.size()), wireSeconds, kWireBaud, kAimPercent);
    std::printf("%-52s %9s %9s\n", "step (median of 5)", "wall ms", "CPU ms");

    std::vector<Figures> building;
    // The first measurement also pays for reading the file from disk the first time; taking the
    // median keeps such an outlier out.
    for (int i = 0; i < kRounds; ++i)
        building.push_back(measure([] { readAndBuild(); }));
    print("read the file and build the record", median(building));

    std::vector<Figures> opening;
    std::vector<Figures> sending;
    for (int i = 0; i < kRounds; ++i) {
        Basis* window = nullptr;
        // A fresh station window is opened in each round, so opening it is timed afresh every
        // time.
        opening.push_back(measure([&] { window = forms::show<Basis>(); }));
        auto* send = window->findChild<QPushButton*>(QStringLiteral("Command2"));
        // The receiver is built before the click, so no byte goes unread, and starting its thread
        // is not timed.
        const Receiver receiver(farEnd, record.size());
        sending.push_back(measure([&] {
            send->click();
            while (!receiver.done(record.size()))
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }));
        // A round counts only if every byte arrived and the window shows the status it sets after
        // sending.
        if (receiver.received() != record.size() ||
            window->statusText() != QStringLiteral("Liste gesendet")) {
            std::fprintf(stderr, "the record did not arrive whole\n");
            return 1;
        }
        window->close();
        // Pending deferred deletions run here, so a window deleted on close is gone before the
        // next round opens another.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    print("open the station window (list box filled)", median(opening));
    const Figures sent = median(sending);
    print("\"Liste Senden\": read, build, hand over until written", sent);

    // This divides the median CPU time of the whole send by the wire time; for example, 0.05 s of
    // CPU over 10 s of wire time gives 0.5 %, which meets the 1 % aim.
    const double percent = 100 * sent.cpuSeconds / wireSeconds;
    std::printf("\nCPU of \"Liste Senden\" / wire time at %.0f baud: %.3f %% (%s)\n", kWireBaud,
                percent, percent < kAimPercent ? "met" : "MISSED");
    // Any message shown at all, even when every figure meets its aim, makes the bench fail.
    if (messages.shown > 0) {
        std::fprintf(stderr, "unexpected message: %s\n", qPrintable(messages.lastText));
        return 1;
    }
    return 0;
}
