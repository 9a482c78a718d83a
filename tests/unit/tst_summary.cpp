#include "engine/record/Summary.h"

#include <QTest>

using namespace Qt::StringLiterals;
using record::DaySummary;
using record::Row;

namespace {

// A row of a handset at a local time, so the days are those of whoever runs
// the test, as the record's readers count them.
Row run(QDate day, QTime at, const QString& identity, int status) {
    Row row;
    row.time = QDateTime(day, at).toUTC();
    row.identityAfter = identity;
    row.status = status;
    return row;
}

const QDate kMonday(2026, 12, 14);
const QDate kTuesday(2026, 12, 15);

// Handset 1 fails once then passes, 2 passes, 3 fails twice, a run that
// never learnt its handset fails; on Tuesday handset 1 again and handset 4.
// Given out of order, as rows copied from several stations come.
QList<Row> aWeekStart() {
    return {
        run(kTuesday, QTime(0, 5), u"KRN11B000004"_s, 0),
        run(kMonday, QTime(8, 1), u"KRN11B000001"_s, 4),
        run(kMonday, QTime(8, 0), u"KRN11B000002"_s, 0),
        run(kMonday, QTime(8, 3), u"KRN11B000001"_s, 0),
        run(kMonday, QTime(9, 0), u"KRN11B000003"_s, 9),
        run(kMonday, QTime(9, 1), u"KRN11B000003"_s, 9),
        run(kMonday, QTime(23, 59, 59), QString(), 5),
        run(kTuesday, QTime(7, 0), u"KRN11B000001"_s, 0),
    };
}

} // namespace

// The figures per day that "krn-pp records --summary" prints.
class SummaryTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void figuresPerDay() {
        const QList<DaySummary> days = record::summary(aWeekStart());

        QCOMPARE(days.size(), 2);
        const DaySummary& monday = days.at(0);
        QCOMPARE(monday.day, kMonday);
        QCOMPARE(monday.runs, 6);
        QCOMPARE(monday.handsets, 3);
        QCOMPARE(monday.passed, 2);
        QCOMPARE(monday.failedByStatus, (QMap<int, int>{{4, 1}, {5, 1}, {9, 2}}));
        QCOMPARE(monday.failed(), 4);
        // Only handset 2 passed at its first run that day.
        QCOMPARE(monday.passedFirstTime, 1);
        QCOMPARE(monday.firstPassYield(), 1.0 / 3.0);
        // Handsets 1 and 2 ended the day passed, 3 did not.
        QCOMPARE(monday.handsetsPassed, 2);
        const DaySummary& tuesday = days.at(1);
        QCOMPARE(tuesday.day, kTuesday);
        QCOMPARE(tuesday.runs, 2);
        QCOMPARE(tuesday.handsets, 2);
        QCOMPARE(tuesday.passedFirstTime, 2);
        QCOMPARE(tuesday.firstPassYield(), 1.0);
        QCOMPARE(tuesday.handsetsPassed, 2);
    }

    // A handset written again after it passed, and failing then, is one
    // that passed the first time but not one that ended the day passed.
    void aHandsetCountsAsPassedByItsLastRun() {
        const QList<DaySummary> days =
            record::summary({run(kMonday, QTime(8, 5), u"KRN11B000001"_s, 4),
                             run(kMonday, QTime(8, 0), u"KRN11B000001"_s, 0)});
        QCOMPARE(days.size(), 1);
        QCOMPARE(days.first().handsets, 1);
        QCOMPARE(days.first().passedFirstTime, 1);
        QCOMPARE(days.first().handsetsPassed, 0);
    }

    void noRowsNoDays() {
        QVERIFY(record::summary({}).isEmpty());
        QCOMPARE(record::summaryCsv({}), QByteArray("day,runs,handsets,passed,failed,status_1,"
                                                    "status_2,status_3,status_4,status_5,status_6,"
                                                    "status_7,status_8,status_9,status_10,"
                                                    "first_pass_yield"
                                                    "\r\n"));
    }

    void aDayWithoutKnownHandsetsHasNoYield() {
        const QList<DaySummary> days = record::summary({run(kMonday, QTime(8, 0), QString(), 4)});
        QCOMPARE(days.size(), 1);
        QCOMPARE(days.first().handsets, 0);
        QCOMPARE(days.first().firstPassYield(), 0.0);
    }

    void asTextAndAsCsv() {
        const QList<DaySummary> days = record::summary(aWeekStart());

        QCOMPARE(record::summaryText(days),
                 u"Tag         Läufe  Geräte bestanden  Erstlauf  fehlgeschlagen\n"
                 "2026-12-14      6       3         2    33,3 %  Status 4: 1, Status 5: 1, "
                 "Status 9: 2\n"
                 "2026-12-15      2       2         2   100,0 %  -\n"_s);
        const QList<QByteArray> lines = record::summaryCsv(days).split('\n');
        QCOMPARE(lines.size(), 4);
        QCOMPARE(lines.at(1), QByteArray("2026-12-14,6,3,2,4,0,0,0,1,1,0,0,0,2,0,0.3333\r"));
        QCOMPARE(lines.at(2), QByteArray("2026-12-15,2,2,2,0,0,0,0,0,0,0,0,0,0,0,1.0000\r"));
        QCOMPARE(lines.at(3), QByteArray());
    }

    // A run whose process died before its completion row is a failed run of
    // its own status, and its handset did not pass the first time.
    void anInterruptedRunCountsAsFailed() {
        const QList<DaySummary> days = record::summary(
            {run(kMonday, QTime(8, 0), u"KRN11B000001"_s, record::kInterruptedStatus),
             run(kMonday, QTime(8, 5), u"KRN11B000001"_s, 0)});
        QCOMPARE(days.size(), 1);
        QCOMPARE(days.first().failedByStatus, (QMap<int, int>{{record::kInterruptedStatus, 1}}));
        QCOMPARE(days.first().passedFirstTime, 0);
        QCOMPARE(record::summaryCsv(days).split('\n').at(1),
                 QByteArray("2026-12-14,2,1,1,1,0,0,0,0,0,0,0,0,0,1,0.0000\r"));
    }
};

QTEST_APPLESS_MAIN(SummaryTest)
#include "tst_summary.moc"
