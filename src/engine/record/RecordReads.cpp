#include "engine/record/ProductionRecord.h"

#include "engine/record/RecordQueries.h"
#include "engine/record/RecordRows.h"
#include "engine/record/RecordSql.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariant>

// The readers: runs in pages, their number, and the figures per day and per
// bar of the chart, each counted by the database.
namespace record {
using namespace detail;
namespace {

// Runs per page of eachRun(): enough that a page's statement costs little
// beside its rows, few enough that a page is no weight in memory.
constexpr int kPageRuns = 2000;

// A read that spans several statements sees the record of one moment: a
// run completed meanwhile does not show once as interrupted and later as
// done. SQLite gives a read transaction that; PostgreSQL needs it asked for.
SqlResult beginReading(QSqlDatabase& db) {
    if (isSqlite(db))
        return exec(db, QStringLiteral("BEGIN"));
    if (!db.transaction())
        return db.lastError();
    return exec(db, QStringLiteral("SET TRANSACTION ISOLATION LEVEL REPEATABLE READ READ ONLY"));
}

void endReading(QSqlDatabase& db) {
    rollback(db);
}

// The first stored time at or after `from` (any time without it) of a row
// the filter's serial number lets through; nothing when there is none. The
// time index answers it at once, or the identity indexes for a handset.
SqlResult firstTimeFrom(const QSqlDatabase& db, const RowFilter& filter,
                        const std::optional<QString>& from, std::optional<QString>& first) {
    Params params;
    QSqlQuery query(db);
    query.prepare(QStringLiteral("SELECT min(p.time_utc) FROM production AS p WHERE 1 = 1") +
                  serialCondition(filter.serial, QStringLiteral("p"), params) +
                  timeCondition(from, std::nullopt, QStringLiteral("p"), params));
    params.bindTo(query);
    if (SqlResult error = exec(query))
        return error;
    first = query.next() && !query.value(0).isNull() ? std::optional(query.value(0).toString())
                                                     : std::nullopt;
    return readError(query);
}

QDate localDayOf(const QString& time) {
    return timeFromText(time).toLocalTime().date();
}

// The day as a condition no index can serve: a handset's few rows are found
// through its identity and only then held against the day. A server whose
// statistics do not know the day yet (today's, always) would otherwise walk
// the whole day through the time index for every failed run.
QString withinDay(const QString& dayStart, const QString& dayEnd, const QString& alias,
                  Params& params) {
    return QStringLiteral(" AND (CASE WHEN %1.time_utc >= %2 AND %1.time_utc < %3 THEN 1 ELSE 0 "
                          "END) = 1")
        .arg(alias, params(dayStart), params(dayEnd));
}

// A handset's passed run before (or after) the failed run `r` on the same
// day, which the identity indexes find. A passed run is never a begun row,
// so it is a run whatever else the record holds.
QString passedRunBeside(const Columns& columns, const QString& order, const RowFilter& filter,
                        const QString& dayStart, const QString& dayEnd, Params& params) {
    const QString passed =
        QStringLiteral("%1 = 0 AND x.exit_status = 0").arg(columns.begun(QStringLiteral("x")));
    const auto beside = [&] {
        return passed + withinDay(dayStart, dayEnd, QStringLiteral("x"), params) +
               QStringLiteral(" AND (x.time_utc %1 r.time_utc OR (x.time_utc = r.time_utc AND "
                              "x.id %1 r.id))")
                   .arg(order) +
               serialCondition(filter.serial, QStringLiteral("x"), params);
    };
    const QString byAfter = QStringLiteral("EXISTS (SELECT 1 FROM production AS x WHERE "
                                           "x.identity_after = r.handset AND %1)")
                                .arg(beside());
    const QString byBefore = QStringLiteral("EXISTS (SELECT 1 FROM production AS x WHERE "
                                            "x.identity_before = r.handset AND "
                                            "x.identity_after = '' AND %1)")
                                 .arg(beside());
    return QStringLiteral("(%1 OR %2)").arg(byAfter, byBefore);
}

// One local day's figures in one statement. The runs come from
// production_runs alone; a failed run's handset is checked against the
// passed runs of the day through the identity indexes (failures are few),
// and the failed runs by status come from production_failed.
//   runs, interrupted, passed, handsets, failed first, failed last,
//   then the completed runs of status 1 … kInterruptedStatus.
QString dayFiguresStatement(int version, const RowFilter& filter, const QString& dayStart,
                            const QString& dayEnd, Params& params) {
    const Columns columns(version);
    const QString runs =
        QStringLiteral("SELECT p.time_utc AS time_utc, p.id AS id, %1 AS begun, p.exit_status AS "
                       "exit_status, %2 AS handset FROM production AS p WHERE %3")
            .arg(columns.begun(QStringLiteral("p")), Columns::handset(QStringLiteral("p")),
                 columns.isRun(QStringLiteral("p"))) +
        timeCondition(dayStart, dayEnd, QStringLiteral("p"), params) +
        serialCondition(filter.serial, QStringLiteral("p"), params);
    const QString failed = QStringLiteral("(begun = 1 OR exit_status <> 0) AND handset <> ''");
    QStringList figures = {
        QStringLiteral("count(*)"),
        QStringLiteral("count(CASE WHEN begun = 1 THEN 1 END)"),
        QStringLiteral("count(CASE WHEN begun = 0 AND exit_status = 0 THEN 1 END)"),
        QStringLiteral("count(DISTINCT NULLIF(handset, ''))"),
        QStringLiteral("count(DISTINCT CASE WHEN %1 AND NOT %2 THEN handset END)")
            .arg(failed,
                 passedRunBeside(columns, QStringLiteral("<"), filter, dayStart, dayEnd, params)),
        QStringLiteral("count(DISTINCT CASE WHEN %1 AND NOT %2 THEN handset END)")
            .arg(failed,
                 passedRunBeside(columns, QStringLiteral(">"), filter, dayStart, dayEnd, params)),
    };
    for (int status = 1; status <= kInterruptedStatus; ++status)
        figures.append(QStringLiteral("(SELECT count(*) FROM production AS f WHERE %1 = 0 AND "
                                      "f.exit_status <> 0 AND f.exit_status = %2")
                           .arg(columns.begun(QStringLiteral("f")))
                           .arg(status) +
                       timeCondition(dayStart, dayEnd, QStringLiteral("f"), params) +
                       serialCondition(filter.serial, QStringLiteral("f"), params) + u')');
    return QStringLiteral("WITH runs AS (%1) SELECT %2 FROM runs AS r")
        .arg(runs, figures.join(QStringLiteral(", ")));
}

// The handsets that passed are those whose first (last) run did not fail.
DaySummary dayOf(QDate day, const QSqlQuery& query) {
    DaySummary figures;
    figures.day = day;
    figures.runs = query.value(0).toInt();
    const int interrupted = query.value(1).toInt();
    figures.passed = query.value(2).toInt();
    figures.handsets = query.value(3).toInt();
    figures.passedFirstTime = figures.handsets - query.value(4).toInt();
    figures.handsetsPassed = figures.handsets - query.value(5).toInt();
    for (int status = 1; status <= kInterruptedStatus; ++status) {
        const int runs =
            query.value(5 + status).toInt() + (status == kInterruptedStatus ? interrupted : 0);
        if (runs > 0)
            figures.failedByStatus.insert(status, runs);
    }
    return figures;
}

SqlResult readDay(const QSqlDatabase& db, int version, const RowFilter& filter, QDate day,
                  DaySummary& figures) {
    Params params;
    QSqlQuery query(db);
    query.setForwardOnly(true);
    query.prepare(dayFiguresStatement(version, filter, startOfLocalDay(day),
                                      startOfLocalDay(day.addDays(1)), params));
    params.bindTo(query);
    if (SqlResult error = exec(query))
        return error;
    if (query.next())
        figures = dayOf(day, query);
    return readError(query);
}

// The runs of one bar by outcome, an interrupted run as such.
SqlResult readSlot(const QSqlDatabase& db, int version, const RowFilter& filter,
                   const QString& start, const QString& end, QMap<QString, int>& byOutcome) {
    const Columns columns(version);
    Params params;
    QSqlQuery query(db);
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT CASE WHEN %1 = 1 THEN '%2' ELSE p.outcome END AS o, "
                                 "count(*) FROM production AS p WHERE %3")
                      .arg(columns.begun(QStringLiteral("p")), QLatin1String(kInterruptedOutcome),
                           columns.isRun(QStringLiteral("p"))) +
                  timeCondition(start, end, QStringLiteral("p"), params) +
                  serialCondition(filter.serial, QStringLiteral("p"), params) +
                  QStringLiteral(" GROUP BY o"));
    params.bindTo(query);
    if (SqlResult error = exec(query))
        return error;
    byOutcome.clear();
    while (query.next())
        byOutcome.insert(query.value(0).toString(), query.value(1).toInt());
    return readError(query);
}

bool wanted(const StillWanted& stillWanted) {
    return !stillWanted || stillWanted();
}

} // namespace

QString ProductionRecord::eachRun(const RowFilter& filter,
                                  const std::function<bool(const Row&)>& each) const {
    QSqlDatabase db = database();
    if (SqlResult error = withRetry(db, [&db] { return beginReading(db); }))
        return message(kNotRead, reason(db, *error));
    bool wantsMore = true;
    const RunSink sink = [&each, &wantsMore](const Row& row) {
        wantsMore = each(row);
        return wantsMore;
    };
    std::optional<RunKey> after;
    for (;;) {
        PageEnd end;
        if (SqlResult error = selectRunsPage(db, version_, filter, after, kPageRuns, sink, end)) {
            endReading(db);
            return message(kNotRead, reason(db, *error));
        }
        if (!wantsMore || end.runs < kPageRuns)
            break;
        after = end.last;
    }
    endReading(db);
    return {};
}

RunsPage ProductionRecord::runsAfter(const RowFilter& filter, const std::optional<RunKey>& after,
                                     int limit) const {
    const QSqlDatabase db = database();
    RunsPage page;
    PageEnd end;
    if (SqlResult error = withRetry(db, [&]() -> SqlResult {
            page.rows.clear();
            return selectRunsPage(
                db, version_, filter, after, limit,
                [&page](const Row& row) {
                    page.rows.append(row);
                    return true;
                },
                end);
        }))
        return {{}, std::nullopt, message(kNotRead, reason(db, *error))};
    page.last = end.last;
    return page;
}

CountedRuns ProductionRecord::countRuns(const RowFilter& filter) const {
    const QSqlDatabase db = database();
    CountedRuns counted;
    if (SqlResult error = withRetry(db, [this, &db, &filter, &counted]() -> SqlResult {
            const Columns columns(version_);
            Params params;
            QSqlQuery query(db);
            query.prepare(QStringLiteral("SELECT count(*) FROM production AS p WHERE ") +
                          columns.isRun(QStringLiteral("p")) +
                          filterCondition(filter, QStringLiteral("p"), params));
            params.bindTo(query);
            if (SqlResult failed = exec(query))
                return failed;
            counted.runs = query.next() ? query.value(0).toLongLong() : 0;
            return readError(query);
        }))
        return {0, message(kNotRead, reason(db, *error))};
    return counted;
}

// Day by day from the first run on: after each day the next one with rows
// is looked up, so a record with a gap (or a station whose clock was wrong
// once) costs no empty days.
ReadSummary ProductionRecord::summary(const RowFilter& filter,
                                      const StillWanted& stillWanted) const {
    QSqlDatabase db = database();
    ReadSummary read;
    const auto failed = [&](const QSqlError& error) {
        endReading(db);
        return ReadSummary{{}, message(kNotRead, reason(db, error)), false};
    };
    if (SqlResult error = withRetry(db, [&db] { return beginReading(db); }))
        return failed(*error);
    std::optional<QString> next =
        filter.since ? std::optional(startOfLocalDay(*filter.since)) : std::nullopt;
    for (;;) {
        if (!wanted(stillWanted)) {
            endReading(db);
            return {{}, {}, true};
        }
        std::optional<QString> first;
        if (SqlResult error = firstTimeFrom(db, filter, next, first))
            return failed(*error);
        if (!first)
            break;
        const QDate day = localDayOf(*first);
        if (filter.until && day > *filter.until)
            break;
        DaySummary figures;
        if (SqlResult error = readDay(db, version_, filter, day, figures))
            return failed(*error);
        if (figures.runs > 0)
            read.days.append(figures);
        next = startOfLocalDay(day.addDays(1));
    }
    endReading(db);
    return read;
}

ReadChart ProductionRecord::chart(const RowFilter& filter, const StillWanted& stillWanted) const {
    QSqlDatabase db = database();
    ReadChart read;
    if (!filter.since || !filter.until)
        return read;
    const ChartSlots bars = chartSlots(*filter.since, *filter.until);
    read.chart = {bars.categories, {}, bars.byDay};
    if (SqlResult error = withRetry(db, [&db] { return beginReading(db); }))
        return {{}, message(kNotRead, reason(db, *error)), false};
    for (qsizetype slot = 0; slot < bars.starts.size(); ++slot) {
        if (!wanted(stillWanted)) {
            endReading(db);
            return {{}, {}, true};
        }
        const QDateTime end = slot + 1 < bars.starts.size() ? bars.starts.at(slot + 1) : bars.end;
        QMap<QString, int> byOutcome;
        if (SqlResult error = readSlot(db, version_, filter, timeText(bars.starts.at(slot)),
                                       timeText(end), byOutcome)) {
            endReading(db);
            return {{}, message(kNotRead, reason(db, *error)), false};
        }
        for (auto it = byOutcome.cbegin(); it != byOutcome.cend(); ++it) {
            QList<int>& counts = read.chart.counts[it.key()];
            counts.resize(bars.categories.size());
            counts[slot] = it.value();
        }
    }
    endReading(db);
    return read;
}

} // namespace record
