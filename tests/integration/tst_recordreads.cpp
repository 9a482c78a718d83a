/*
 * Tests the production record's readers against both a SQLite file and a database on a PostgreSQL
 * server. Each data-driven test runs once per backend. A `MadeRecord` holds the rows that are
 * stored and, separately, the runs the readers must return. Whole runs, begun-and-completed pairs,
 * interrupted begun rows and orphan completions each map to one expected run. `recordHolding`
 * writes the stored rows through a writer, then reopens the record read-only. Results are compared
 * with references computed in the test (`filtered`, plus the summary and chart references from the
 * fixtures). `aWeekOfEveryKind` builds a reproducible random week from a seed, spanning the night
 * the Berlin clocks go back (25 October 2026).
 */
#include "PostgresServer.h"
#include "RecordFixtures.h"

#include "engine/record/ProductionRecord.h"
#include "engine/record/Row.h"

#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <algorithm>
#include <memory>

using namespace Qt::StringLiterals;
using record::DaySummary;
using record::ProductionRecord;
using record::Row;
using record::RowFilter;

namespace record {
// QTest finds these overloads through argument lookup in namespace record, so failed QCOMPAREs
// print rows and day summaries field by field.
char* toString(const Row& row) {
    return QTest::toString(u"Row(%1 %2 %3 %4 %5 %6 %7)"_s.arg(
        row.id, timeText(row.time), row.command, row.identityBefore, row.identityAfter, row.outcome,
        QString::number(row.status)));
}
char* toString(const DaySummary& day) {
    QStringList failed;
    for (auto it = day.failedByStatus.cbegin(); it != day.failedByStatus.cend(); ++it)
        failed.append(u"%1:%2"_s.arg(it.key()).arg(it.value()));
    return QTest::toString(u"Day(%1 runs %2 handsets %3 passed %4 first %5 last %6 failed %7)"_s
                               .arg(day.day.toString(Qt::ISODate))
                               .arg(day.runs)
                               .arg(day.handsets)
                               .arg(day.passed)
                               .arg(day.passedFirstTime)
                               .arg(day.handsetsPassed)
                               .arg(failed.join(u' ')));
}
} // namespace record

namespace {

// 14 December 2026 is a Monday. The worked example places runs on this day and on the following
// Tuesday.
const QDate kMonday(2026, 12, 14);
const QDate kTuesday(2026, 12, 15);

// Each row gets a new UUID, which also breaks ties between runs at the same time when runs are
// ordered.
QString freshId() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// Example: 0 → Verified, 4 → NoReply. Any status not listed, such as 9, maps to NotVerified.
QString outcomeOf(int status) {
    switch (status) {
    case 0:
        return u"Verified"_s;
    case 3:
        return u"Refused"_s;
    case 4:
        return u"NoReply"_s;
    case 5:
        return u"PortError"_s;
    default:
        return u"NotVerified"_s;
    }
}

// A run kept whole, as the window tool keeps a send.
Row wholeRun(const QDateTime& time, const QString& before, const QString& after, int status) {
    Row row;
    row.id = freshId();
    // Stored as UTC; `filtered` converts it back to local time to find the run's day.
    row.time = time.toUTC();
    row.program = u"krn_pp"_s;
    row.command = u"Senden (Parameter)"_s;
    row.identityBefore = before;
    row.identityAfter = after;
    row.status = status;
    row.outcome = outcomeOf(status);
    return row;
}

// What a record holds and which of its rows the readers must show: one
// row per run, a begun row that no completion names as interrupted.
struct MadeRecord {
    // `stored` is what gets written to the record; `runs` is what the readers must return for it.
    QList<Row> stored;
    QList<Row> runs;

    void whole(const Row& run) {
        stored.append(run);
        runs.append(run);
    }
    // A run in two rows, as krn-pp keeps a write: begun, and completed.
    void inTwoRows(Row run) {
        // The begun row has no identity after, no outcome and status 0 yet. Only the completion is
        // expected, so readers must merge the pair into one run.
        Row begun = record::begunRow(run);
        begun.identityAfter.clear();
        begun.outcome.clear();
        begun.status = 0;
        const Row completion = record::completionRow(begun, run);
        stored += {begun, completion};
        runs.append(completion);
    }
    // A begun row whose process died.
    void interrupted(Row run) {
        Row begun = record::begunRow(run);
        begun.identityAfter.clear();
        begun.outcome.clear();
        begun.status = 0;
        // Only the bare begun row is stored. The expected run is that same row carrying the
        // interrupted outcome and status.
        stored.append(begun);
        begun.outcome = QLatin1String(record::kInterruptedOutcome);
        begun.status = record::kInterruptedStatus;
        runs.append(begun);
    }
    // A completion whose begun row went to another record.
    void orphan(const Row& run) {
        // The begun row is built only to derive the completion and is never stored.
        Row begun = record::begunRow(run);
        const Row completion = record::completionRow(begun, run);
        stored.append(completion);
        runs.append(completion);
    }
    QList<Row> runsOldestFirst() const {
        QList<Row> ordered = runs;
        // Sorted by the pair (time text, id), so runs at the same millisecond still have one fixed
        // order.
        std::sort(ordered.begin(), ordered.end(), [](const Row& a, const Row& b) {
            return std::pair(record::timeText(a.time), a.id) <
                   std::pair(record::timeText(b.time), b.id);
        });
        return ordered;
    }
};

// The runs a filter lets through, as the readers always defined it: the
// text anywhere in either identity, either case.
QList<Row> filtered(const QList<Row>& runs, const RowFilter& filter) {
    QList<Row> kept;
    for (const Row& run : runs) {
        // Days are compared in local time, with both bounds inclusive. An empty serial lets every
        // run through.
        const QDate day = run.time.toLocalTime().date();
        if (filter.since && day < *filter.since)
            continue;
        if (filter.until && day > *filter.until)
            continue;
        if (!filter.serial.isEmpty() &&
            !run.identityBefore.contains(filter.serial, Qt::CaseInsensitive) &&
            !run.identityAfter.contains(filter.serial, Qt::CaseInsensitive))
            continue;
        kept.append(run);
    }
    return kept;
}

QString identity(int number, QChar option = u'B') {
    // The number is zero-padded to six digits. Example: identity(42, u'M') → "KRN11M000042".
    return u"KRN11%1%2"_s.arg(option).arg(number, 6, 10, QLatin1Char('0'));
}

// Days around the night the clocks go back, in the line's time zone: runs
// of every kind, runs around midnight and at the same millisecond, handsets
// that fail and are written again, passed ones written again and failing,
// renumbered ones, ones only a service frame named, runs without identity.
MadeRecord aWeekOfEveryKind(quint32 seed) {
    // The same seed always yields the same week, so a failure can be repeated.
    QRandomGenerator random(seed);
    MadeRecord made;
    const QDate first(2026, 10, 23);
    const auto someTime = [&](QDate day) {
        const int second = random.bounded(24 * 3600);
        // A tenth of the runs in the minutes around midnight.
        const int near =
            random.bounded(10) == 0
                ? (random.bounded(2) ? random.bounded(120) : 24 * 3600 - 1 - random.bounded(120))
                : second;
        return day.startOfDay().addSecs(near).addMSecs(random.bounded(1000));
    };
    QDateTime last = first.startOfDay();
    for (int handset = 1; handset <= 300; ++handset) {
        // Each of the 300 handsets starts on one of the days from 23 to 27 October.
        const QDate day = first.addDays(random.bounded(5));
        const QString number = identity(100000 + handset);
        const int kind = random.bounded(100);
        // One handset in twenty starts at exactly the previous handset's time, giving runs at the
        // same millisecond.
        QDateTime at = random.bounded(20) == 0 ? last : someTime(day);
        last = at;
        // Up to three tries per handset. Earlier tries fail with status 3, 4 or 9. The last try
        // passes, except with a one-in-six chance of failing with 9.
        const int tries = 1 + random.bounded(3);
        for (int attempt = 0; attempt < tries; ++attempt) {
            const int status = attempt + 1 < tries      ? QList<int>{3, 4, 9}.at(random.bounded(3))
                               : random.bounded(6) == 0 ? 9
                                                        : 0;
            // Kinds by share: 45% two rows renumbered from a random identity. 10% whole runs with
            // the same identity. 10% runs without an identity after, where 9 becomes 4. 7%
            // interrupted. 6% orphans. 6% runs with no identity and status 5. The remaining 16%
            // are two rows with the same identity.
            if (kind < 45) {
                made.inTwoRows(wholeRun(at, identity(random.bounded(1000)), number, status));
            } else if (kind < 55) {
                made.whole(wholeRun(at, number, number, status));
            } else if (kind < 65) {
                made.whole(wholeRun(at, number, QString(), status == 9 ? 4 : status));
            } else if (kind < 72) {
                made.interrupted(wholeRun(at, number, number, 0));
            } else if (kind < 78) {
                made.orphan(wholeRun(at, number, number, status));
            } else if (kind < 84) {
                made.whole(wholeRun(at, QString(), QString(), 5));
            } else {
                made.inTwoRows(wholeRun(at, number, number, status));
            }
            // The next try comes 1 to 7199 seconds later and may fall on the next day.
            at = at.addSecs(random.bounded(1, 7200));
        }
    }
    return made;
}

} // namespace

// The readers of the production record against real databases: the runs in
// order, a page at a time, their number, the figures per day and the
// chart's counts, each as the rows themselves say they must be.
class RecordReadsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        // The local time zone is fixed before any date conversion, so days and the clock change
        // are the same on every machine. PGPASSWORD is the variable libpq clients read.
        qputenv("TZ", "Europe/Berlin");
        qputenv("PGPASSWORD", PostgresServer::password().toUtf8());
        server_ = std::make_unique<PostgresServer>();
        // If the server failed to start, the whole test fails with the server's problem text.
        QVERIFY2(server_->problem().isEmpty(), qPrintable(server_->problem()));
    }

    void init() { QVERIFY(folder_.isValid()); }

    void theRunsComeInOrderWhateverTheFilter_data() { databases(); }
    void theRunsComeInOrderWhateverTheFilter() {
        QFETCH(bool, onServer);
        const MadeRecord made = aWeekOfEveryKind(17);
        std::unique_ptr<ProductionRecord> record = recordHolding(onServer, made.stored);
        QVERIFY(record);
        const QList<Row> runs = made.runsOldestFirst();

        for (const RowFilter& filter : someFilters()) {
            const QList<Row> wanted = filtered(runs, filter);
            // Each filter is checked three ways against the same reference: the full read, the
            // count, and reading page by page.
            const ReadRuns read = readRuns(*record, filter);
            QCOMPARE(read.problem, QString());
            QCOMPARE(read.rows, wanted);
            QCOMPARE(record->countRuns(filter).runs, wanted.size());
            // A page size of 7 spreads the week over many pages and lets page boundaries fall
            // between runs with the same time.
            QCOMPARE(pageByPage(*record, filter, 7), wanted);
        }
    }

    void theFiguresAreThoseOfTheRuns_data() { databases(); }
    void theFiguresAreThoseOfTheRuns() {
        QFETCH(bool, onServer);
        const MadeRecord made = aWeekOfEveryKind(29);
        std::unique_ptr<ProductionRecord> record = recordHolding(onServer, made.stored);
        QVERIFY(record);
        const QList<Row> runs = made.runsOldestFirst();

        for (const RowFilter& filter : someFilters()) {
            const record::ReadSummary read = record->summary(filter);
            QCOMPARE(read.problem, QString());
            QCOMPARE(read.days, referenceSummary(filtered(runs, filter)));
        }
        // Chart ranges: only the day of the clock change, that day and the day before, and twelve
        // days covering the whole week.
        for (const auto& [from, until] : {std::pair(QDate(2026, 10, 25), QDate(2026, 10, 25)),
                                          std::pair(QDate(2026, 10, 24), QDate(2026, 10, 25)),
                                          std::pair(QDate(2026, 10, 20), QDate(2026, 10, 31))}) {
            // "1001" matches handsets 100100 to 100199 as well as 100010 to 100019.
            for (const QString& serial : {QString(), u"1001"_s}) {
                const RowFilter filter{serial, from, until};
                const record::ReadChart read = record->chart(filter);
                QCOMPARE(read.problem, QString());
                const record::ChartData wanted =
                    referenceChart(filtered(runs, filter), from, until);
                QCOMPARE(read.chart.categories, wanted.categories);
                QCOMPARE(read.chart.counts, wanted.counts);
            }
        }
    }

    // The worked example of the quality office: handset 1 fails once then
    // passes, 2 passes, 3 fails twice, a run that never learnt its handset
    // fails; on Tuesday handset 1 again and handset 4. A handset written
    // again after it passed, and failing then, passed the first time but
    // did not end the day passed; a run cut off is a failure of its own.
    void theWorkedExample_data() { databases(); }
    // Monday: handset 2 passes at 8:00; handset 1 fails at 8:01 and passes at 8:03; handset 3
    // fails twice; a run without identity fails with 5. That gives 6 runs, 3 handsets (the run
    // without identity is not one), 2 passes and 1 first-time pass (handset 2).
    void theWorkedExample() {
        QFETCH(bool, onServer);
        MadeRecord made;
        // QDateTime(day, time) means local time, that is Berlin time.
        const auto at = [](QDate day, QTime time) { return QDateTime(day, time); };
        made.whole(wholeRun(at(kMonday, QTime(8, 1)), identity(1), identity(1), 4));
        made.inTwoRows(wholeRun(at(kMonday, QTime(8, 0)), identity(900), identity(2), 0));
        made.whole(wholeRun(at(kMonday, QTime(8, 3)), identity(1), identity(1), 0));
        made.whole(wholeRun(at(kMonday, QTime(9, 0)), identity(3), identity(3), 9));
        made.inTwoRows(wholeRun(at(kMonday, QTime(9, 1)), identity(3), identity(3), 9));
        made.whole(wholeRun(at(kMonday, QTime(23, 59, 59)), QString(), QString(), 5));
        made.whole(wholeRun(at(kTuesday, QTime(0, 5)), identity(4), identity(4), 0));
        made.whole(wholeRun(at(kTuesday, QTime(7, 0)), identity(1), identity(1), 0));
        made.whole(wholeRun(at(kTuesday, QTime(7, 30)), identity(1), identity(1), 4));
        made.interrupted(wholeRun(at(kTuesday, QTime(8, 0)), identity(5), identity(5), 0));
        made.whole(wholeRun(at(kTuesday, QTime(8, 5)), identity(5), identity(5), 0));
        std::unique_ptr<ProductionRecord> record = recordHolding(onServer, made.stored);
        QVERIFY(record);

        const record::ReadSummary read = record->summary({});
        QCOMPARE(read.problem, QString());
        QCOMPARE(read.days.size(), 2);
        const DaySummary& monday = read.days.at(0);
        QCOMPARE(monday.day, kMonday);
        QCOMPARE(monday.runs, 6);
        QCOMPARE(monday.handsets, 3);
        QCOMPARE(monday.passed, 2);
        QCOMPARE(monday.failedByStatus, (QMap<int, int>{{4, 1}, {5, 1}, {9, 2}}));
        QCOMPARE(monday.passedFirstTime, 1);
        QCOMPARE(monday.handsetsPassed, 2);
        const DaySummary& tuesday = read.days.at(1);
        QCOMPARE(tuesday.runs, 5);
        QCOMPARE(tuesday.handsets, 3);
        QCOMPARE(tuesday.passed, 3);
        QCOMPARE(tuesday.failedByStatus, (QMap<int, int>{{4, 1}, {record::kInterruptedStatus, 1}}));
        // Handset 4 and 1 passed at once, 5 only at its second run.
        QCOMPARE(tuesday.passedFirstTime, 2);
        // Handset 1 ended the day failed.
        QCOMPARE(tuesday.handsetsPassed, 2);
        // A filter from Tuesday with no end must give exactly Tuesday's summary from the
        // unfiltered read.
        QCOMPARE(record->summary({{}, kTuesday, std::nullopt}).days, QList<DaySummary>{tuesday});
        // Handset 3 ran only on Monday, twice.
        const QList<DaySummary> third = record->summary({identity(3), {}, {}}).days;
        QCOMPARE(third.size(), 1);
        QCOMPARE(third.first().runs, 2);
    }

    // An identity or its six digits is looked up in the identity indexes;
    // any other text is still found in every row, in either case.
    void aHandsetIsFoundByWhatIsTyped_data() {
        // The stored rows are M000042, B000777 renumbered to M000042, D000042 and B000420.
        // "000042" matches the first three but not "000420". "0004" matches all four. "0_0042"
        // matches none, because the underscore is compared as itself.
        QTest::addColumn<bool>("onServer");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("found");
        for (const bool onServer : {false, true}) {
            const char* where = onServer ? "server" : "file";
            QTest::addRow("%s: identity", where) << onServer << u"KRN11M000042"_s << 2;
            QTest::addRow("%s: identity in small letters", where)
                << onServer << u"krn11m000042"_s << 2;
            QTest::addRow("%s: six digits, every option", where) << onServer << u"000042"_s << 3;
            QTest::addRow("%s: the number it had before", where)
                << onServer << u"KRN11B000777"_s << 1;
            QTest::addRow("%s: part of the number", where) << onServer << u"0004"_s << 4;
            QTest::addRow("%s: an option and digits", where) << onServer << u"m00004"_s << 2;
            QTest::addRow("%s: a wildcard is a character", where) << onServer << u"0_0042"_s << 0;
            QTest::addRow("%s: nobody", where) << onServer << u"KRN11D999999"_s << 0;
        }
    }
    void aHandsetIsFoundByWhatIsTyped() {
        QFETCH(bool, onServer);
        QFETCH(QString, typed);
        QFETCH(int, found);
        MadeRecord made;
        const QDateTime at(kMonday, QTime(9, 0));
        made.whole(wholeRun(at, identity(42, u'M'), identity(42, u'M'), 0));
        made.inTwoRows(wholeRun(at.addSecs(60), identity(777), identity(42, u'M'), 0));
        made.whole(wholeRun(at.addSecs(120), identity(42, u'D'), identity(42, u'D'), 3));
        made.whole(wholeRun(at.addSecs(180), identity(420), identity(420), 0));
        std::unique_ptr<ProductionRecord> record = recordHolding(onServer, made.stored);
        QVERIFY(record);

        const ReadRuns read = readRuns(*record, {typed, std::nullopt, std::nullopt});
        QCOMPARE(read.problem, QString());
        // Besides the expected count, the rows must equal the reference filter's rows in order.
        QCOMPARE(read.rows, filtered(made.runsOldestFirst(), {typed, {}, {}}));
        QCOMPARE(read.rows.size(), found);
        QCOMPARE(record->countRuns({typed, std::nullopt, std::nullopt}).runs, found);
    }

    // A reader sees the record of one moment: rows added while it reads
    // are not among its pages.
    void aLongReadSeesOneMoment_data() { databases(); }
    void aLongReadSeesOneMoment() {
        QFETCH(bool, onServer);
        // More runs than a page holds, so the read spans statements.
        MadeRecord made;
        const QDateTime start(kMonday, QTime(6, 0));
        // 5000 runs, 7 seconds apart, all on Monday.
        for (int run = 0; run < 5000; ++run)
            made.whole(wholeRun(start.addSecs(run * 7), identity(run), identity(run), 0));
        std::unique_ptr<ProductionRecord> reader = recordHolding(onServer, made.stored);
        QVERIFY(reader);
        // `location_` is the record `recordHolding` just made, so the writer adds to the same
        // record the reader is reading.
        record::OpenedRecord writer = ProductionRecord::open(location_);
        QVERIFY2(writer.record, qPrintable(writer.refusal));

        qsizetype seen = 0;
        const QString problem = reader->eachRun({}, [&](const Row&) {
            // The late row is added during the first callback. If adding fails, the callback
            // returns false and stops the read, so `seen` falls short and the test fails.
            if (seen++ == 0) {
                const Row late =
                    wholeRun(QDateTime(kTuesday, QTime(12, 0)), identity(1), identity(1), 0);
                if (!writer.record->add(late).isEmpty())
                    return false;
            }
            return true;
        });
        QCOMPARE(problem, QString());
        // The reader returns only the 5000 runs that existed when it started, while a new count
        // sees the added row too.
        QCOMPARE(seen, made.runs.size());
        QCOMPARE(reader->countRuns({}).runs, made.runs.size() + 1);
    }

    // A read no longer wanted (the window's range changed) stops at its
    // next day or bar, with nothing counted.
    void aReadNoLongerWantedStops() {
        // Runs on the file backend only.
        const MadeRecord made = aWeekOfEveryKind(11);
        std::unique_ptr<ProductionRecord> record = recordHolding(false, made.stored);
        QVERIFY(record);
        int asked = 0;
        // Returns true for the first two asks and false from the third on.
        const auto wantedTwice = [&asked] { return ++asked <= 2; };
        const record::ReadChart chart =
            record->chart({{}, QDate(2026, 10, 20), QDate(2026, 10, 31)}, wantedTwice);
        QVERIFY(chart.cancelled);
        QVERIFY(chart.chart.counts.isEmpty());
        // Exactly three asks: the read must stop at the first refusal and report `cancelled` with
        // nothing counted.
        QCOMPARE(asked, 3);
        asked = 0;
        const record::ReadSummary summary = record->summary({}, wantedTwice);
        QVERIFY(summary.cancelled);
        QVERIFY(summary.days.isEmpty());
        QCOMPARE(asked, 3);
    }

    // A record written before the readers had their indexes gets them from
    // the first writer that opens it, which says so first; its rows stay.
    void anOlderRecordGetsTheIndexesFromItsWriter() {
        const QString path = folder_.filePath(u"alt.sqlite"_s);
        const MadeRecord made = aWeekOfEveryKind(3);
        {
            record::OpenedRecord opened = ProductionRecord::open(path);
            QVERIFY2(opened.record, qPrintable(opened.refusal));
            QCOMPARE(opened.record->add(made.stored), QString());
        }
        // Turns the record back into one with only the time index, as described by the comment
        // above `dropReaderIndexes`.
        QVERIFY(dropReaderIndexes(path));

        QStringList told;
        const auto notice = [&told](const QString& said) { told.append(said); };
        // Opening for reading must give no notice and create no index, yet still read every run
        // correctly.
        record::OpenedRecord reader = ProductionRecord::open(path, record::Access::Read, notice);
        QVERIFY(reader.record);
        QCOMPARE(readRuns(*reader.record).rows, made.runsOldestFirst());
        // The reader is closed before the index list is read from the file.
        reader.record.reset();
        QCOMPARE(told, QStringList());
        QCOMPARE(indexesOf(path).contains(u"production_runs"_s), false);

        record::OpenedRecord writer = ProductionRecord::open(path, record::Access::Write, notice);
        QVERIFY2(writer.record, qPrintable(writer.refusal));
        // The first write open announces the index creation exactly once. Afterwards all four
        // reader indexes exist and the old time index is gone.
        QCOMPARE(told, QStringList{u"Produktionsprotokoll \"%1\": Indizes für die Auswertung "
                                   "werden angelegt; bei einem großen Protokoll dauert das eine "
                                   "Weile"_s.arg(path)});
        const QStringList indexes = indexesOf(path);
        for (const QString& index : {u"production_runs"_s, u"production_after"_s,
                                     u"production_before"_s, u"production_failed"_s})
            QVERIFY2(indexes.contains(index), qPrintable(indexes.join(u' ')));
        QVERIFY(!indexes.contains(u"production_time"_s));
        QCOMPARE(readRuns(*writer.record).rows, made.runsOldestFirst());
        writer.record.reset();

        told.clear();
        // A second write open finds the indexes already there and says nothing.
        QVERIFY(ProductionRecord::open(path, record::Access::Write, notice).record);
        QCOMPARE(told, QStringList());
    }

private:
    static void databases() {
        QTest::addColumn<bool>("onServer");
        QTest::newRow("file") << false;
        QTest::newRow("server") << true;
    }

    QList<RowFilter> someFilters() const {
        // Filters: none; only 25 October; from 26 October on; up to 24 October; one exact
        // identity; digits of one number; option and digits in either case, limited to three days.
        return {{},
                {{}, QDate(2026, 10, 25), QDate(2026, 10, 25)},
                {{}, QDate(2026, 10, 26), std::nullopt},
                {{}, std::nullopt, QDate(2026, 10, 24)},
                {identity(100007), std::nullopt, std::nullopt},
                {u"100011"_s, std::nullopt, std::nullopt},
                {u"b1001"_s, QDate(2026, 10, 24), QDate(2026, 10, 26)}};
    }

    // The record of the test on a file or on a database of the test's own
    // server, holding `rows`; opened as a reader.
    std::unique_ptr<ProductionRecord> recordHolding(bool onServer, const QList<Row>& rows) {
        // Each call gets a new server database or a new numbered file, so tests never share a
        // record.
        if (onServer) {
            const QString database = server_->createDatabase();
            if (database.isEmpty()) {
                qWarning().noquote() << server_->problem();
                return nullptr;
            }
            location_ = server_->address(database);
        } else {
            location_ = folder_.filePath(u"protokoll-%1.sqlite"_s.arg(++files_));
        }
        {
            record::OpenedRecord writer = ProductionRecord::open(location_);
            // Returns null if the writer cannot open or `add` reports a problem. The block closes
            // the writer before the record is reopened for reading.
            if (!writer.record || !writer.record->add(rows).isEmpty())
                return nullptr;
        }
        record::OpenedRecord opened = ProductionRecord::open(location_, record::Access::Read);
        if (!opened.record)
            qWarning().noquote() << opened.refusal;
        return std::move(opened.record);
    }

    static QList<Row> pageByPage(const ProductionRecord& record, const RowFilter& filter,
                                 int limit) {
        QList<Row> rows;
        std::optional<record::RunKey> after;
        for (;;) {
            // Keyset paging: each request starts after the previous page's last key. A short page
            // ends the loop, and when the total is a multiple of `limit` one extra empty page ends
            // it. A problem returns an empty list, so the comparison fails.
            const record::RunsPage page = record.runsAfter(filter, after, limit);
            if (!page.problem.isEmpty())
                return {};
            rows += page.rows;
            if (page.rows.size() < limit)
                return rows;
            after = page.last;
        }
    }

    static QStringList indexesOf(const QString& path) {
        QStringList names;
        {
            // The connection gets its own name and is dropped when the inner block ends, before
            // `removeDatabase`, as Qt requires.
            QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"look"_s);
            db.setDatabaseName(path);
            if (db.open()) {
                QSqlQuery query(u"SELECT name FROM sqlite_master WHERE type = 'index'"_s, db);
                while (query.next())
                    names.append(query.value(0).toString());
            }
        }
        QSqlDatabase::removeDatabase(u"look"_s);
        return names;
    }

    // As the record was before: its time index, none of the readers'.
    static bool dropReaderIndexes(const QString& path) {
        bool dropped = true;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"drop"_s);
            db.setDatabaseName(path);
            // If the file cannot be opened, `dropped` is false and the && skips every statement.
            dropped = db.open();
            QSqlQuery query(db);
            for (const QString& statement :
                 {u"DROP INDEX production_runs"_s, u"DROP INDEX production_after"_s,
                  u"DROP INDEX production_before"_s, u"DROP INDEX production_failed"_s,
                  u"CREATE INDEX production_time ON production (time_utc)"_s})
                dropped = dropped && query.exec(statement);
        }
        QSqlDatabase::removeDatabase(u"drop"_s);
        return dropped;
    }

    QTemporaryDir folder_;
    std::unique_ptr<PostgresServer> server_;
    // Set by each `recordHolding` call. `aLongReadSeesOneMoment` opens its writer there.
    QString location_;
    // Counts the record files made, so each gets its own number.
    int files_ = 0;
};

// Starts the tests without a widget application.
QTEST_GUILESS_MAIN(RecordReadsTest)
#include "tst_recordreads.moc"
