/*
 * Tests record::chartSlots, countScale and labelEvery, which decide the bars, the count axis and
 * the labels of the record's chart. chartSlots gives per-hour bars for ranges of up to two days
 * and per-day bars for longer ones, each with local start times and an end. The expected values
 * hold only in the Berlin zone that initTestCase sets before any test runs.
 */
#include "engine/record/ChartData.h"

#include <QTest>

// The bars of the "Protokoll" window's chart: an hour (or a day) each, in
// local time. What each bar counts, the record's tests show.
class ChartDataTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Must run before any local time is computed, so the clock changes tested below fall on the
    // expected days.
    void initTestCase() { qputenv("TZ", "Europe/Berlin"); }

    void oneDayByTheHour() {
        const record::ChartSlots bars =
            record::chartSlots(QDate(2026, 12, 13), QDate(2026, 12, 13));

        // A one-day range is split by the hour, and each label is the hour in "HH:00" form.
        QVERIFY(!bars.byDay);
        QCOMPARE(bars.categories.size(), 24);
        QCOMPARE(bars.categories.at(8), QStringLiteral("08:00"));
        QCOMPARE(bars.starts.size(), 24);
        QCOMPARE(bars.starts.at(8), QDateTime(QDate(2026, 12, 13), QTime(8, 0)));
        QCOMPARE(bars.end, QDateTime(QDate(2026, 12, 14), QTime(0, 0)));
    }

    void twoDaysStillByTheHour() {
        const record::ChartSlots bars =
            record::chartSlots(QDate(2026, 12, 13), QDate(2026, 12, 14));
        QVERIFY(!bars.byDay);
        QCOMPARE(bars.categories.size(), 48);
        // Over two days the label gains the day of the month. Index 24 + 7 is hour 7 of the second
        // day.
        QCOMPARE(bars.categories.at(24 + 7), QStringLiteral("14. 07"));
    }

    // The day the clocks go forward has 23 hours, the day they go back 25:
    // a bar is an hour of the clock on the wall, and days end at midnight.
    void theClockChangesLeaveNoHourOut_data() {
        QTest::addColumn<QDate>("day");
        QTest::addColumn<int>("hours");
        // The day of the spring change gives 23 bars, the day of the autumn change 25.
        QTest::newRow("spring") << QDate(2026, 3, 29) << 23;
        QTest::newRow("autumn") << QDate(2026, 10, 25) << 25;
    }
    void theClockChangesLeaveNoHourOut() {
        QFETCH(QDate, day);
        QFETCH(int, hours);
        const record::ChartSlots bars = record::chartSlots(day, day);
        QCOMPARE(bars.starts.size(), hours);
        QCOMPARE(bars.end, day.addDays(1).startOfDay());
        // Seven days are split by the day. Index 4 is the day after the change, whose bar must
        // begin at that day's midnight even though an hour was lost or added before it.
        const record::ChartSlots week = record::chartSlots(day.addDays(-3), day.addDays(3));
        QCOMPARE(week.starts.at(4), day.addDays(1).startOfDay());
    }

    void longerRangesByTheDay() {
        const record::ChartSlots bars = record::chartSlots(QDate(2026, 12, 1), QDate(2026, 12, 7));
        // A seven-day range is split by the day, labelled "dd.MM.", with each bar starting at
        // local midnight.
        QVERIFY(bars.byDay);
        QCOMPARE(bars.categories, (QStringList{QStringLiteral("01.12."), QStringLiteral("02.12."),
                                               QStringLiteral("03.12."), QStringLiteral("04.12."),
                                               QStringLiteral("05.12."), QStringLiteral("06.12."),
                                               QStringLiteral("07.12.")}));
        QCOMPARE(bars.starts.at(2), QDateTime(QDate(2026, 12, 3), QTime(0, 0)));
    }

    // Whole, round numbers on the count axis, never a tick between two.
    void theCountAxisStepsInRoundNumbers_data() {
        QTest::addColumn<int>("highest");
        QTest::addColumn<int>("top");
        QTest::addColumn<int>("step");
        // Even with no bars the axis tops out at 1, so it never has zero height. Otherwise top is
        // the highest count rounded up to a step: 28 gives 30 in steps of 10, 51 gives 60 in steps
        // of 20 and 1234 gives 1500 in steps of 500.
        QTest::newRow("no bar") << 0 << 1 << 1;
        QTest::newRow("one") << 1 << 1 << 1;
        QTest::newRow("five") << 5 << 5 << 1;
        QTest::newRow("six") << 6 << 6 << 2;
        QTest::newRow("28") << 28 << 30 << 10;
        QTest::newRow("50") << 50 << 50 << 10;
        QTest::newRow("51") << 51 << 60 << 20;
        QTest::newRow("1234") << 1234 << 1500 << 500;
    }
    void theCountAxisStepsInRoundNumbers() {
        QFETCH(int, highest);
        QFETCH(int, top);
        QFETCH(int, step);
        const record::CountScale scale = record::countScale(highest);
        QCOMPARE(scale, (record::CountScale{top, step}));
        QVERIFY(scale.ticks() <= 6);
    }

    void atMostSixteenNamesUnderTheBars_data() {
        QTest::addColumn<int>("categories");
        QTest::addColumn<int>("every");
        QTest::newRow("a week") << 7 << 1;
        QTest::newRow("sixteen") << 16 << 1;
        // Labelling every n-th bar keeps the labels at 16 or fewer: 24 by 2 gives 12, 48 by 3
        // gives 16 and 92 by 6 gives 16. No bars still gives 1.
        QTest::newRow("a day's hours") << 24 << 2;
        QTest::newRow("two days' hours") << 48 << 3;
        QTest::newRow("a quarter") << 92 << 6;
        QTest::newRow("none") << 0 << 1;
    }
    void atMostSixteenNamesUnderTheBars() {
        QFETCH(int, categories);
        QFETCH(int, every);
        QCOMPARE(record::labelEvery(categories), qsizetype(every));
    }

    void anEmptyOrBackwardRangeHasNoBars() {
        // A range whose start is after its end yields no categories.
        QVERIFY(record::chartSlots(QDate(2026, 12, 2), QDate(2026, 12, 1)).categories.isEmpty());
    }
};

// The code under test needs no application object.
QTEST_APPLESS_MAIN(ChartDataTest)
#include "tst_chartdata.moc"
