#include "engine/record/RecordRows.h"

#include <QDate>
#include <QSqlQuery>
#include <QVariant>

namespace record::detail {
namespace {

// One row per run: a begun row counts only while no completion names it,
// and then reads as interrupted. The index on begun_id keeps the check of
// each begun row to one look-up.
QString runsStatement(int version) {
    if (version < 2)
        return QStringLiteral("SELECT %1 FROM production AS p WHERE 1 = 1")
            .arg(rowColumns(version));
    return QStringLiteral(
               "SELECT id, time_utc, host, user_name, program, command, port, device, "
               "adapter_serial, identity_before, identity_after, file_name, file_sha256, "
               "record_sent, CASE WHEN begun = 1 THEN '%1' ELSE outcome END, "
               "CASE WHEN begun = 1 THEN %2 ELSE exit_status END, duration_ms, begun_id, begun "
               "FROM production AS p WHERE (p.begun = 0 OR NOT EXISTS "
               "(SELECT 1 FROM production AS c WHERE c.begun_id = p.id))")
        .arg(QLatin1String(kInterruptedOutcome))
        .arg(kInterruptedStatus);
}

// A LIKE pattern that finds `part` anywhere, its own % and _ taken literally.
QString containsPattern(const QString& part) {
    QString escaped = part.toUpper();
    escaped.replace(u'\\', QStringLiteral("\\\\"));
    escaped.replace(u'%', QStringLiteral("\\%"));
    escaped.replace(u'_', QStringLiteral("\\_"));
    return u'%' + escaped + u'%';
}

// Times are stored as UTC text of one width, so a comparison of texts is one
// of times.
QString startOfLocalDay(const QDate& day) {
    return timeText(day.startOfDay(Qt::LocalTime));
}

} // namespace

SqlResult insert(const QSqlDatabase& db, const Row& row, int& added) {
    QSqlQuery query(db);
    query.prepare(QStringLiteral(
        "INSERT INTO production (id, time_utc, host, user_name, program, command, "
        "port, device, adapter_serial, identity_before, identity_after, file_name, "
        "file_sha256, record_sent, outcome, exit_status, duration_ms, begun_id, begun) VALUES "
        "(:id, :time, :host, :user, :program, :command, :port, :device, :adapterSerial, "
        ":identityBefore, :identityAfter, :file, :fileSha256, :recordSent, "
        ":outcome, :status, :durationMs, :begunId, :begun) ON CONFLICT (id) DO NOTHING"));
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
    query.bindValue(QStringLiteral(":begun"), row.begun ? 1 : 0);
    if (SqlResult error = exec(query))
        return error;
    added += query.numRowsAffected() > 0 ? 1 : 0;
    return std::nullopt;
}

QString rowColumns(int version) {
    return QStringLiteral("id, time_utc, host, user_name, program, command, port, device, %1, "
                          "identity_before, identity_after, file_name, file_sha256, record_sent, "
                          "outcome, exit_status, duration_ms, %2")
        .arg(version >= 1 ? QStringLiteral("adapter_serial") : QStringLiteral("''"),
             version >= 2 ? QStringLiteral("begun_id, begun") : QStringLiteral("'', 0"));
}

Row rowOf(const QSqlQuery& query, int first) {
    Row row;
    row.id = query.value(first + 0).toString();
    row.time = timeFromText(query.value(first + 1).toString());
    row.host = query.value(first + 2).toString();
    row.user = query.value(first + 3).toString();
    row.program = query.value(first + 4).toString();
    row.command = query.value(first + 5).toString();
    row.port = query.value(first + 6).toInt();
    row.device = query.value(first + 7).toString();
    row.adapterSerial = query.value(first + 8).toString();
    row.identityBefore = query.value(first + 9).toString();
    row.identityAfter = query.value(first + 10).toString();
    row.file = query.value(first + 11).toString();
    row.fileSha256 = query.value(first + 12).toString();
    row.recordSent = query.value(first + 13).toString();
    row.outcome = query.value(first + 14).toString();
    row.status = query.value(first + 15).toInt();
    row.durationMs = query.value(first + 16).toLongLong();
    row.begunId = query.value(first + 17).toString();
    row.begun = query.value(first + 18).toInt() != 0;
    return row;
}

SqlResult selectRuns(const QSqlDatabase& db, int version, const RowFilter& filter,
                     QList<Row>& rows) {
    QString statement = runsStatement(version);
    if (!filter.serial.isEmpty())
        statement += QStringLiteral(" AND (UPPER(identity_before) LIKE :before ESCAPE '\\' "
                                    "OR UPPER(identity_after) LIKE :after ESCAPE '\\')");
    if (filter.since)
        statement += QStringLiteral(" AND time_utc >= :since");
    if (filter.until)
        statement += QStringLiteral(" AND time_utc < :until");
    statement += QStringLiteral(" ORDER BY time_utc, id");

    QSqlQuery query(db);
    query.setForwardOnly(true);
    query.prepare(statement);
    if (!filter.serial.isEmpty()) {
        query.bindValue(QStringLiteral(":before"), containsPattern(filter.serial));
        query.bindValue(QStringLiteral(":after"), containsPattern(filter.serial));
    }
    if (filter.since)
        query.bindValue(QStringLiteral(":since"), startOfLocalDay(*filter.since));
    if (filter.until)
        query.bindValue(QStringLiteral(":until"), startOfLocalDay(filter.until->addDays(1)));
    if (SqlResult error = exec(query))
        return error;
    rows.clear();
    while (query.next())
        rows += rowOf(query);
    return readError(query);
}

SqlResult selectGiven(const QSqlDatabase& db, int version, const QString& identity,
                      std::optional<Row>& run) {
    QSqlQuery query(db);
    query.prepare(runsStatement(version) +
                  QStringLiteral(" AND p.begun = 0 AND p.exit_status = 0 AND identity_after = "
                                 ":after AND identity_before <> :before ORDER BY time_utc DESC, "
                                 "id DESC LIMIT 1"));
    query.bindValue(QStringLiteral(":after"), identity);
    query.bindValue(QStringLiteral(":before"), identity);
    if (SqlResult error = exec(query))
        return error;
    run = query.next() ? std::optional(rowOf(query)) : std::nullopt;
    return readError(query);
}

} // namespace record::detail
