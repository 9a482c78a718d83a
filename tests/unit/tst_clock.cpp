#include "engine/platform/Clock.h"

#include <QTest>
#include <QTime>

#include <ctime>

// The time of day the tool stamps its traffic lines with, in a zone whose
// offset is not a whole hour, so a lost or doubled offset shows.
class ClockTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        qputenv("TZ", "KRN-5:30");
        tzset();
    }

    void theTimeOfDayIsLocal() {
        for (int sample = 0; sample < 3; ++sample) {
            const double expected = QTime::currentTime().msecsSinceStartOfDay() / 1000.0;
            const double measured = daytime::secondsSinceMidnight();
            // Around midnight both sides may fall on different days.
            const double difference =
                std::min(std::abs(measured - expected), 86400.0 - std::abs(measured - expected));
            QVERIFY2(difference < 0.5,
                     qPrintable(QStringLiteral("%1 against %2").arg(measured).arg(expected)));
            QTest::qWait(20);
        }
    }
};

QTEST_GUILESS_MAIN(ClockTest)
#include "tst_clock.moc"
