/*
 * Adds rows to the production table and reads them back as Row values. insert binds every field of
 * a Row to named placeholders. rowColumns picks the column list for a layout version, and rowFrom
 * and rowOf read that list by position. selectRunsPage builds one page's statement and hands it to
 * a database's native reader when readsNatively or readsServerNatively allows, else runs it
 * through QSqlQuery; either way each row goes to the sink and the page's end is recorded for the
 * next page. selectGiven finds the latest passing run that gave a handset an identity.
 */
#include "engine/record/RecordRows.h"

#include "engine/record/RecordQueries.h"
#include "engine/record/ServerRows.h"
#include "engine/record/SqliteRows.h"

#include <QSqlQuery>
#include <QVariant>

namespace record::detail {

SqlResult insert(const QSqlDatabase& db, const Row& row, int& added) {
    QSqlQuery query(db);
    query.prepare(QStringLiteral(
        "INSERT INTO production (id, time_utc, host, user_name, program, command, "
        "port, device, adapter_serial, identity_before, identity_after, file_name, "
        "file_sha256, record_sent, outcome, exit_status, duration_ms, begun_id, begun) VALUES "
        "(:id, :time, :host, :user, :program, :command, :port, :device, :adapterSerial, "
        ":identityBefore, :identityAfter, :file, :fileSha256, :recordSent, "
        ":outcome, :status, :durationMs, :begunId, :begun) ON CONFLICT (id) DO NOTHING"));
    // text() turns a null QString into an empty one, so every text column gets '' rather than
    // NULL, which the statements' comparisons with '' rely on.
    query.bindValue(QStringLiteral(":id"), text(row.id));
    query.bindValue(QStringLiteral(":time"), timeText(row.time));
    query.bindValue(QStringLiteral(":host"), text(row.host));
    query.bindValue(QStringLiteral(":user"), text(row.user));
    query.bindValue(QStringLiteral(":program"), text(row.program));
    query.bindValue(QStringLiteral(":command"), text(row.command));
    query.bindValue(QStringLiteral(":port"), row.port);
    query.bindValue(QStringLiteral(":device"), text(row.device));
    query.bindValue(QStringLiteral(":adapterSerial"), text(row.adapterSerial));
    query.bindValue(QStringLiteral(":identityBefore"), text(row.identityBefore));
    query.bindValue(QStringLiteral(":identityAfter"), text(row.identityAfter));
    query.bindValue(QStringLiteral(":file"), text(row.file));
    query.bindValue(QStringLiteral(":fileSha256"), text(row.fileSha256));
    query.bindValue(QStringLiteral(":recordSent"), text(row.recordSent));
    query.bindValue(QStringLiteral(":outcome"), text(row.outcome));
    query.bindValue(QStringLiteral(":status"), row.status);
    query.bindValue(QStringLiteral(":durationMs"), row.durationMs);
    query.bindValue(QStringLiteral(":begunId"), text(row.begunId));
    // Stored as 0 or 1 because the readers test begun with = 0 and = 1.
    query.bindValue(QStringLiteral(":begun"), row.begun ? 1 : 0);
    if (SqlResult error = exec(query))
        return error;
    // With ON CONFLICT DO NOTHING a duplicate id affects no row, so `added` grows only for new
    // rows; it is added to, never reset, so a caller can total it over many inserts.
    added += query.numRowsAffected() > 0 ? 1 : 0;
    return std::nullopt;
}

// Older layouts get literals in place of missing columns so the list always has 19 entries in
// rowFrom's order; version 1, for example, yields "..., adapter_serial, ..., duration_ms, '', 0".
QString rowColumns(int version) {
    return QStringLiteral("id, time_utc, host, user_name, program, command, port, device, %1, "
                          "identity_before, identity_after, file_name, file_sha256, record_sent, "
                          "outcome, exit_status, duration_ms, %2")
        .arg(version >= 1 ? QStringLiteral("adapter_serial") : QStringLiteral("''"),
             version >= 2 ? QStringLiteral("begun_id, begun") : QStringLiteral("'', 0"));
}

namespace {

// A query's columns from `first` on, as rowFrom() reads them.
struct QueryColumns {
    // Holds a reference, so a QueryColumns must not outlive its query; rowOf only builds it as a
    // temporary.
    const QSqlQuery& query;
    int first;

    // `first` shifts every index, so a row can be read from columns that start partway through a
    // select.
    QString text(int column) const { return query.value(first + column).toString(); }
    qint64 number(int column) const { return query.value(first + column).toLongLong(); }
};

} // namespace

Row rowOf(const QSqlQuery& query, int first) {
    return rowFrom(QueryColumns{query, first});
}

SqlResult selectRunsPage(const QSqlDatabase& db, int version, const RowFilter& filter,
                         const std::optional<RunKey>& after, int limit, const RunSink& sink,
                         PageEnd& end) {
    const Columns columns(version);
    Params params;
    // After a page the range starts where it ended: SQLite would otherwise
    // seek to the first day's start and walk every row read before.
    RowFilter rest = filter;
    // Only the lower day bound is dropped; the upper bound and the serial number still apply, and
    // the key condition below takes over as the start.
    if (after)
        rest.since.reset();
    QString statement =
        QStringLiteral("SELECT %1 FROM production AS p WHERE %2")
            .arg(columns.runColumns(QStringLiteral("p")), columns.isRun(QStringLiteral("p"))) +
        filterCondition(rest, QStringLiteral("p"), params);
    // The row comparison continues strictly after the last key in the same order as ORDER BY: with
    // the last key at time t and id "b", the next page starts with id "c" at t or any id at a
    // later time.
    if (after)
        statement += QStringLiteral(" AND (p.time_utc, p.id) > (%1, %2)")
                         .arg(params(after->time), params(after->id));
    statement += QStringLiteral(" ORDER BY p.time_utc, p.id LIMIT %1").arg(limit);
    // Reset so that a failed or empty page reports no runs and no key; eachRun stops once a page
    // holds fewer runs than asked for.
    end = {};
    if (readsNatively(db))
        return selectRunsNatively(db, statement, params, sink, end);
    if (readsServerNatively(db))
        return selectRunsFromServer(db, statement, params, sink, end);

    QSqlQuery query(db);
    query.setForwardOnly(true);
    query.prepare(statement);
    params.bindTo(query);
    if (SqlResult error = exec(query))
        return error;
    while (query.next()) {
        const Row row = rowOf(query);
        // Counted before the sink is asked, so a row the sink refuses still counts and becomes the
        // page's last key.
        ++end.runs;
        // The key takes the stored time text from column 1 rather than row.time, so the next page
        // compares with exactly what is stored.
        end.last = RunKey{query.value(1).toString(), row.id};
        if (!sink(row))
            break;
    }
    // A fetch can fail after exec succeeded; readError reports that.
    return readError(query);
}

// A run that gave the identity is a completion or a row kept whole, so it
// is a run whatever else the record holds; production_after finds it.
SqlResult selectGiven(const QSqlDatabase& db, int version, const QString& identity,
                      std::optional<Row>& run) {
    const Columns columns(version);
    Params params;
    QSqlQuery query(db);
    // identity_before <> identity leaves out runs on a handset that already had the identity; the
    // same value is bound under two names as Params requires.
    query.prepare(QStringLiteral("SELECT %1 FROM production AS p WHERE %2 = 0 AND "
                                 "p.exit_status = 0 AND p.identity_after = %3 AND "
                                 "p.identity_before <> %4 ORDER BY p.time_utc DESC, p.id DESC "
                                 "LIMIT 1")
                      .arg(columns.runColumns(QStringLiteral("p")),
                           columns.begun(QStringLiteral("p")), params(identity), params(identity)));
    params.bindTo(query);
    if (SqlResult error = exec(query))
        return error;
    run = query.next() ? std::optional(rowOf(query)) : std::nullopt;
    return readError(query);
}

} // namespace record::detail
