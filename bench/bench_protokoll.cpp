// The window "Protokoll" over a long range of a large record, as the quality
// office opens it: how long until the first rows stand in the table, until
// the number of rows and the chart are there, and the longest the window
// thread went without coming round meanwhile, which is the longest a click
// would have waited.
//
//   bench_protokoll RECORD [FROM [UNTIL]]     (days as YYYY-MM-DD)
//
// RECORD is a file or a postgresql:// address (the password in PGPASSWORD);
// FROM defaults to a year before UNTIL, UNTIL to today.

#include "BenchSupport.h"

#include "windows/controls/Forms.h"
#include "windows/record/Protokoll.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDateEdit>
#include <QElapsedTimer>
#include <QLabel>
#include <QSettings>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

// The longest time between two turns of the event loop, from a timer that
// asks to run every millisecond.
class LoopGaps {
public:
    LoopGaps() {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.callOnTimeout([this] { longest_ = std::max(longest_, clock_.restart()); });
        clock_.start();
        timer_.start(1);
    }
    qint64 longestMs() const { return longest_; }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 longest_ = 0;
};

// Runs the event loop until `done` holds; the milliseconds it took, or -1
// after `limitMs`.
qint64 waitFor(const std::function<bool()>& done, qint64 limitMs) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > limitMs)
            return -1;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    return clock.elapsed();
}

QDate dayOf(const char* text) {
    return QDate::fromString(QString::fromLocal8Bit(text), Qt::ISODate);
}

} // namespace

int main(int argc, char** argv) {
    bench::preferOffscreen();
    if (argc < 2) {
        std::fprintf(stderr, "bench_protokoll RECORD [FROM [UNTIL]]\n");
        return 2;
    }
    QTemporaryDir settings;
    qputenv("XDG_CONFIG_HOME", settings.path().toLocal8Bit());
    QApplication application(argc, argv);
    QSettings(QStringLiteral("KRN"), QStringLiteral("KRN_PP"))
        .setValue(QStringLiteral("record/location"), QString::fromLocal8Bit(argv[1]));
    const QDate until = argc > 3 ? dayOf(argv[3]) : QDate::currentDate();
    const QDate from = argc > 2 ? dayOf(argv[2]) : until.addYears(-1);

    forms::show<Protokoll>();
    auto* window = forms::existing<Protokoll>();
    auto* status = window->findChild<QLabel*>(QStringLiteral("status"));
    auto* table = window->findChild<QTableView*>(QStringLiteral("rows"));
    const auto reading = [status] { return status->text() == Protokoll::readingText(); };
    if (waitFor([&] { return !reading(); }, 60000) < 0) {
        std::fprintf(stderr, "the first read did not end\n");
        return 1;
    }
    window->findChild<QDateEdit*>(QStringLiteral("von"))->setDate(from);
    window->findChild<QDateEdit*>(QStringLiteral("bis"))->setDate(until);

    const LoopGaps gaps;
    bool shown = false;
    QObject::connect(table->model(), &QAbstractItemModel::modelReset, window,
                     [&shown] { shown = true; });
    window->findChild<QAbstractButton*>(QStringLiteral("cmdAktualisieren"))->click();
    const qint64 firstRows = waitFor([&] { return shown; }, 60000);
    const qint64 figures = firstRows < 0 ? -1 : waitFor([&] { return !reading(); }, 600000);
    std::printf("Protokoll %s to %s: %s\n", qPrintable(from.toString(Qt::ISODate)),
                qPrintable(until.toString(Qt::ISODate)), qPrintable(status->text()));
    std::printf("first rows on screen:      %6lld ms (aim: under 1000 ms), %d rows\n",
                static_cast<long long>(firstRows), table->model()->rowCount());
    std::printf("number of rows and chart:  %6lld ms more\n", static_cast<long long>(figures));
    std::printf("longest the window waited: %6lld ms\n", static_cast<long long>(gaps.longestMs()));
    window->close();
    return firstRows >= 0 && figures >= 0 ? 0 : 1;
}
