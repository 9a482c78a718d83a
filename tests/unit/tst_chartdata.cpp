#include "engine/record/ChartData.h"

#include <QTest>

namespace {

record::Row rowAt(const QString& localTime, const QString& outcome) {
    record::Row row;
    row.time = QDateTime::fromString(localTime, Qt::ISODate).toUTC();
    row.outcome = outcome;
    return row;
}

} // namespace

// What the "Protokoll" window's chart counts: each run in its hour (or day),
// split by outcome, in local time.
class ChartDataTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { qputenv("TZ", "Europe/Berlin"); }

    void oneDayByTheHour() {
        const QList<record::Row> rows = {
            rowAt(QStringLiteral("2026-12-13T08:00:00"), QStringLiteral("Verified")),
            rowAt(QStringLiteral("2026-12-13T08:59:59"), QStringLiteral("Verified")),
            rowAt(QStringLiteral("2026-12-13T09:10:00"), QStringLiteral("NoReply")),
            rowAt(QStringLiteral("2026-12-13T23:30:00"), QStringLiteral("Verified")),
            // Outside the day, on either side.
            rowAt(QStringLiteral("2026-12-12T23:59:59"), QStringLiteral("Verified")),
            rowAt(QStringLiteral("2026-12-14T00:00:00"), QStringLiteral("Verified")),
        };
        const record::ChartData data =
            record::chartData(rows, QDate(2026, 12, 13), QDate(2026, 12, 13));

        QVERIFY(!data.byDay);
        QCOMPARE(data.categories.size(), 24);
        QCOMPARE(data.categories.at(8), QStringLiteral("08:00"));
        QCOMPARE(data.counts.keys(),
                 (QStringList{QStringLiteral("NoReply"), QStringLiteral("Verified")}));
        QList<int> verified(24, 0);
        verified[8] = 2;
        verified[23] = 1;
        QCOMPARE(data.counts.value(QStringLiteral("Verified")), verified);
        QCOMPARE(data.counts.value(QStringLiteral("NoReply")).at(9), 1);
    }

    void twoDaysStillByTheHour() {
        const record::ChartData data = record::chartData(
            {rowAt(QStringLiteral("2026-12-14T07:15:00"), QStringLiteral("Refused"))},
            QDate(2026, 12, 13), QDate(2026, 12, 14));
        QVERIFY(!data.byDay);
        QCOMPARE(data.categories.size(), 48);
        QCOMPARE(data.categories.at(24 + 7), QStringLiteral("14. 07"));
        QCOMPARE(data.counts.value(QStringLiteral("Refused")).at(24 + 7), 1);
    }

    void longerRangesByTheDay() {
        const record::ChartData data = record::chartData(
            {rowAt(QStringLiteral("2026-12-01T00:00:00"), QStringLiteral("Verified")),
             rowAt(QStringLiteral("2026-12-03T23:59:00"), QStringLiteral("Verified")),
             rowAt(QStringLiteral("2026-12-03T12:00:00"), QStringLiteral("NotVerified"))},
            QDate(2026, 12, 1), QDate(2026, 12, 7));
        QVERIFY(data.byDay);
        QCOMPARE(data.categories, (QStringList{QStringLiteral("01.12."), QStringLiteral("02.12."),
                                               QStringLiteral("03.12."), QStringLiteral("04.12."),
                                               QStringLiteral("05.12."), QStringLiteral("06.12."),
                                               QStringLiteral("07.12.")}));
        QCOMPARE(data.counts.value(QStringLiteral("Verified")), (QList<int>{1, 0, 1, 0, 0, 0, 0}));
        QCOMPARE(data.counts.value(QStringLiteral("NotVerified")),
                 (QList<int>{0, 0, 1, 0, 0, 0, 0}));
    }

    // Whole, round numbers on the count axis, never a tick between two.
    void theCountAxisStepsInRoundNumbers_data() {
        QTest::addColumn<int>("highest");
        QTest::addColumn<int>("top");
        QTest::addColumn<int>("step");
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
        QVERIFY(record::chartData({}, QDate(2026, 12, 2), QDate(2026, 12, 1)).categories.isEmpty());
    }
};

QTEST_APPLESS_MAIN(ChartDataTest)
#include "tst_chartdata.moc"
