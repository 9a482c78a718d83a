/*
 * Tests how per-day DaySummary figures are rendered. record::summaryText gives an aligned German
 * table with decimal commas, and record::summaryCsv gives CSV with CRLF line ends and one column
 * per status 1 to 10. It also checks the derived failed() and firstPassYield().
 */
#include "engine/record/Summary.h"

#include <QTest>

using namespace Qt::StringLiterals;
using record::DaySummary;

namespace {

// Day keys for the two rows; both outputs print them as ISO dates in the first column.
const QDate kMonday(2026, 12, 14);
const QDate kTuesday(2026, 12, 15);

// Six runs of three handsets on Monday, one passed the first time, two at
// the end of the day; two handsets on Tuesday, both passed at once.
QList<DaySummary> aWeekStart() {
    DaySummary monday;
    monday.day = kMonday;
    monday.runs = 6;
    monday.handsets = 3;
    monday.passed = 2;
    // Status number mapped to how many runs failed with it. failed() is expected to sum the
    // counts: 1+1+2 = 4.
    monday.failedByStatus = {{4, 1}, {5, 1}, {9, 2}};
    // firstPassYield is passedFirstTime over handsets: 1/3 is shown as "33,3 %" and 0.3333, while
    // Tuesday's 2/2 is shown as "100,0 %" and 1.0000.
    monday.passedFirstTime = 1;
    monday.handsetsPassed = 2;
    DaySummary tuesday;
    tuesday.day = kTuesday;
    tuesday.runs = 2;
    tuesday.handsets = 2;
    tuesday.passed = 2;
    tuesday.passedFirstTime = 2;
    tuesday.handsetsPassed = 2;
    return {monday, tuesday};
}

} // namespace

// How "krn-pp records --summary" shows the figures the record counted.
class SummaryTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Even with no days, the header names all ten status columns and ends in CRLF.
    void noDaysIsTheHeaderAlone() {
        QCOMPARE(record::summaryCsv({}), QByteArray("day,runs,handsets,passed,failed,status_1,"
                                                    "status_2,status_3,status_4,status_5,status_6,"
                                                    "status_7,status_8,status_9,status_10,"
                                                    "first_pass_yield"
                                                    "\r\n"));
    }

    void aDayWithoutKnownHandsetsHasNoYield() {
        DaySummary day;
        day.runs = 1;
        day.failedByStatus = {{4, 1}};
        QCOMPARE(day.failed(), 1);
        // No handsets known, so the yield is 0.0 rather than a division by zero.
        QCOMPARE(day.firstPassYield(), 0.0);
    }

    void asTextAndAsCsv() {
        const QList<DaySummary> days = aWeekStart();

        QCOMPARE(days.first().failed(), 4);
        QCOMPARE(days.first().firstPassYield(), 1.0 / 3.0);
        QCOMPARE(record::summaryText(days),
                 u"Tag         Läufe  Geräte bestanden  Erstlauf  fehlgeschlagen\n"
                 "2026-12-14      6       3         2    33,3 %  Status 4: 1, Status 5: 1, "
                 "Status 9: 2\n"
                 "2026-12-15      2       2         2   100,0 %  -\n"_s);
        // Splitting on '\n' leaves each '\r' in place and an empty piece after the last CRLF,
        // hence four pieces for the header and two days. Each status_N column holds that status's
        // count, so Monday has 1, 1 and 2 under status_4, status_5 and status_9. In the text, "-"
        // stands for no failures.
        const QList<QByteArray> lines = record::summaryCsv(days).split('\n');
        QCOMPARE(lines.size(), 4);
        QCOMPARE(lines.at(1), QByteArray("2026-12-14,6,3,2,4,0,0,0,1,1,0,0,0,2,0,0.3333\r"));
        QCOMPARE(lines.at(2), QByteArray("2026-12-15,2,2,2,0,0,0,0,0,0,0,0,0,0,0,1.0000\r"));
        QCOMPARE(lines.at(3), QByteArray());
    }
};

QTEST_APPLESS_MAIN(SummaryTest)
#include "tst_summary.moc"
