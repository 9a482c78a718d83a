/*
 * Copies to another record the rows it lacks, in batches that can be resumed. copyMissingTo first
 * reads the source's identity and its horizon, the highest insertion number committed, then the
 * target's mark for that source. It then reads batches of source rows numbered above the mark and
 * up to the horizon. Each batch is inserted into the target in one transaction, together with a
 * new mark. The numbers are SQLite's rowid in a file and the seq column on a server. A source
 * without an identity gets no mark, so every copy from it starts again at its first row.
 */
#include "engine/record/ProductionRecord.h"

#include "engine/record/RecordRows.h"
#include "engine/record/RecordSql.h"

#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariant>

#include <utility>

// Copies between records, each batch committed with a mark of how far it
// got.
namespace record {
using namespace detail;
namespace {

// Rows a copy moves per transaction, and so at most what a broken-off copy
// has to move again.
constexpr int kCopyBatch = 500;

QString orderColumn(const QSqlDatabase& db) {
    return isSqlite(db) ? QStringLiteral("rowid") : QStringLiteral("seq");
}

// Layouts before version 2 have no record_identity table, so the id stays empty. An empty table
// also leaves it empty.
SqlResult readSourceId(const QSqlDatabase& db, int version, QString& id) {
    id.clear();
    if (version < 2)
        return std::nullopt;
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("SELECT id FROM record_identity")))
        return query.lastError();
    if (query.next())
        id = query.value(0).toString();
    return std::nullopt;
}

// The insertion number below which every row of the source is committed.
// On a server the exclusive row-order lock waits for the stations that are
// adding rows at this moment.
SqlResult readHorizon(QSqlDatabase& db, qint64& horizon) {
    const auto readMax = [&db, &horizon]() -> SqlResult {
        QSqlQuery query(db);
        if (!query.exec(
                QStringLiteral("SELECT COALESCE(MAX(%1), 0) FROM production").arg(orderColumn(db))))
            return query.lastError();
        horizon = query.next() ? query.value(0).toLongLong() : 0;
        return std::nullopt;
    };
    if (isSqlite(db))
        return withRetry(db, readMax);
    // On a server the transaction exists only to hold the advisory lock while the maximum is read.
    // The rollback releases the lock, and nothing was written.
    if (!db.transaction())
        return db.lastError();
    SqlResult error = takeLock(db, QStringLiteral("pg_advisory_xact_lock"), kRowOrderLock);
    if (!error)
        error = readMax();
    db.rollback();
    return error;
}

// addMark only ever inserts, so a source gathers one mark per batch, and MAX picks the furthest.
// With no mark yet, the copy starts from 0.
SqlResult readMark(const QSqlDatabase& db, const QString& sourceId, qint64& mark) {
    mark = 0;
    if (sourceId.isEmpty())
        return std::nullopt;
    QSqlQuery query(db);
    query.prepare(QStringLiteral(
        "SELECT COALESCE(MAX(copied_up_to), 0) FROM copy_marks WHERE source_id = :id"));
    query.bindValue(QStringLiteral(":id"), sourceId);
    if (SqlResult error = exec(query))
        return error;
    mark = query.next() ? query.value(0).toLongLong() : 0;
    return std::nullopt;
}

struct Batch {
    QList<Row> rows;
    qint64 last = 0;
};

// The order number is selected first, so column 0 is the order number and the row's columns start
// at 1. The rows lie in the range (after, horizon] and are at most kCopyBatch, and batch.last ends
// as the largest number read.
SqlResult readBatch(const QSqlDatabase& db, int version, qint64 after, qint64 horizon,
                    Batch& batch) {
    const QString order = orderColumn(db);
    QSqlQuery query(db);
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT %1, %2 FROM production WHERE %1 > :after AND %1 <= "
                                 ":horizon ORDER BY %1 LIMIT %3")
                      .arg(order, rowColumns(version))
                      .arg(kCopyBatch));
    query.bindValue(QStringLiteral(":after"), after);
    query.bindValue(QStringLiteral(":horizon"), horizon);
    if (SqlResult error = exec(query))
        return error;
    batch = {};
    while (query.next()) {
        batch.last = query.value(0).toLongLong();
        batch.rows += rowOf(query, 1);
    }
    return readError(query);
}

SqlResult addMark(const QSqlDatabase& db, const QString& sourceId, qint64 upTo) {
    if (sourceId.isEmpty())
        return std::nullopt;
    QSqlQuery query(db);
    query.prepare(QStringLiteral("INSERT INTO copy_marks (source_id, copied_up_to, time_utc) "
                                 "VALUES (:id, :upTo, :time)"));
    query.bindValue(QStringLiteral(":id"), sourceId);
    query.bindValue(QStringLiteral(":upTo"), upTo);
    query.bindValue(QStringLiteral(":time"), timeText(QDateTime::currentDateTimeUtc()));
    return exec(query);
}

} // namespace

CopiedRows ProductionRecord::copyMissingTo(const ProductionRecord& target) const {
    QSqlDatabase source = database();
    QSqlDatabase db = target.database();
    const QString notCopied =
        QStringLiteral("Zeilen nicht ins Produktionsprotokoll \"%1\" kopiert: %2");
    if (const QString refusal = target.writeRefusal(); !refusal.isEmpty())
        return {0, target.message(notCopied, refusal)};
    QString sourceId;
    qint64 horizon = 0;
    if (SqlResult error = readSourceId(source, version_, sourceId))
        return {0, message(kNotRead, reason(source, *error)), true};
    if (SqlResult error = readHorizon(source, horizon))
        return {0, message(kNotRead, reason(source, *error)), true};
    qint64 mark = 0;
    if (SqlResult error =
            withRetry(db, [&db, &sourceId, &mark] { return readMark(db, sourceId, mark); }))
        return {0, target.message(kNotRead, reason(db, *error))};

    int added = 0;
    // For example, with mark 0 and horizon 1200 and no gaps, the batches end at 500 and 1000. A
    // last batch of 200 rows then sets the mark to 1200, which ends the loop. An empty batch also
    // jumps straight to the horizon.
    while (mark < horizon) {
        Batch batch;
        if (SqlResult error = withRetry(source, [this, &source, mark, horizon, &batch] {
                return readBatch(source, version_, mark, horizon, batch);
            }))
            return {added, message(kNotRead, reason(source, *error)), true};
        // A short batch is the last one: the numbers up to the horizon that
        // it lacks belong to no row.
        const qint64 upTo = batch.rows.size() < kCopyBatch ? horizon : batch.last;
        int addedNow = 0;
        // The rows and the mark commit together, so a failed batch leaves the mark where the
        // previous batch put it. addedNow is reset inside because a retry runs the whole body
        // again.
        if (SqlResult error = inWriteTransaction(db, [&] {
                addedNow = 0;
                if (SqlResult failed = holdRowOrder(db))
                    return failed;
                for (const Row& row : std::as_const(batch.rows)) {
                    if (SqlResult failed = insert(db, row, addedNow))
                        return failed;
                }
                return addMark(db, sourceId, upTo);
            }))
            return {added, target.message(notCopied, reason(db, *error))};
        // Only a committed batch counts, so a later failure still reports what earlier batches
        // added.
        added += addedNow;
        mark = upTo;
    }
    return {added, QString()};
}

} // namespace record
