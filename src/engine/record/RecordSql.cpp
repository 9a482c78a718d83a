/*
 * Shared SQL helpers for the record on SQLite and PostgreSQL: statements run into a SqlResult that
 * is empty on success and holds the QSqlError otherwise, transactions opened and closed with
 * SQLite's own statements or the driver's transaction calls, server advisory locks, retry pauses,
 * and errors turned into short German reasons. Each helper picks its SQLite branch by driver name
 * through isSqlite, so callers need not know which database they hold.
 */
#include "engine/record/RecordSql.h"

#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariant>

#include <chrono>
#include <thread>

namespace record::detail {
namespace {

using namespace std::chrono_literals;

// The pause grows with the attempt: attempt 3 waits 300 ms plus 0 to 99 ms of random jitter, so
// concurrent retriers spread out.
constexpr auto kPausePerAttempt = 100ms;

// SQLite's result codes that the messages tell apart; extended codes carry
// them in their low byte.
enum SqliteCode {
    Permission = 3,
    Busy = 5,
    Locked = 6,
    ReadOnly = 8,
    IoError = 10,
    Corrupt = 11,
    Full = 13,
    CantOpen = 14,
    Authorization = 23,
    NotADatabase = 26,
};

// The native code arrives as text; a non-numeric one gives no code. Example: an extended code 261
// masks to 5, Busy.
std::optional<int> sqliteCode(const QSqlError& error) {
    bool isNumber = false;
    const int code = error.nativeErrorCode().toInt(&isNumber);
    return isNumber ? std::optional(code & 0xff) : std::nullopt;
}

} // namespace

bool isSqlite(const QSqlDatabase& db) {
    return db.driverName() == kSqlite;
}

bool isUniqueViolation(const QSqlDatabase& db, const QSqlError& error) {
    // Only a server error can match; on SQLite this is always false.
    return !isSqlite(db) && error.nativeErrorCode() == QLatin1String("23505");
}

bool isBusy(const QSqlDatabase& db, const QSqlError& error) {
    const std::optional<int> code = sqliteCode(error);
    return isSqlite(db) && (code == Busy || code == Locked);
}

void pauseBeforeAttempt(int attempt) {
    const auto jitter = std::chrono::milliseconds(QRandomGenerator::global()->bounded(100));
    std::this_thread::sleep_for(kPausePerAttempt * attempt + jitter);
}

SqlResult exec(QSqlQuery& query) {
    return query.exec() ? std::nullopt : std::optional(query.lastError());
}

SqlResult exec(const QSqlDatabase& db, const QString& statement) {
    QSqlQuery query(db);
    return query.exec(statement) ? std::nullopt : std::optional(query.lastError());
}

SqlResult execAll(const QSqlDatabase& db, const QStringList& statements) {
    for (const QString& statement : statements) {
        if (SqlResult error = exec(db, statement))
            return error;
    }
    return std::nullopt;
}

// Used after reading rows, where a failed fetch leaves lastError valid although exec succeeded.
SqlResult readError(const QSqlQuery& query) {
    return query.lastError().isValid() ? std::optional(query.lastError()) : std::nullopt;
}

SqlResult begin(QSqlDatabase& db) {
    if (isSqlite(db))
        return exec(db, QStringLiteral("BEGIN IMMEDIATE"));
    return db.transaction() ? std::nullopt : std::optional(db.lastError());
}

SqlResult commit(QSqlDatabase& db) {
    if (isSqlite(db))
        return exec(db, QStringLiteral("COMMIT"));
    return db.commit() ? std::nullopt : std::optional(db.lastError());
}

// Errors are ignored; the readers close their read transactions through this.
void rollback(QSqlDatabase& db) {
    if (isSqlite(db))
        exec(db, QStringLiteral("ROLLBACK"));
    else
        db.rollback();
}

SqlResult takeLock(const QSqlDatabase& db, const QString& function, qint64 key) {
    QSqlQuery query(db);
    // A function name cannot be a placeholder, so it is spliced into the text and only the key is
    // bound.
    query.prepare(QStringLiteral("SELECT %1(:key)").arg(function));
    query.bindValue(QStringLiteral(":key"), key);
    return exec(query);
}

// A shared lock held until the server transaction ends; SQLite takes no lock and reports no error.
SqlResult holdRowOrder(const QSqlDatabase& db) {
    return isSqlite(db)
               ? std::nullopt
               : takeLock(db, QStringLiteral("pg_advisory_xact_lock_shared"), kRowOrderLock);
}

QString serverReason(const QSqlError& error) {
    QString said = error.databaseText().simplified();
    // A trailing "()" is cut off; a database text left empty falls back to the driver's whole
    // message.
    if (said.endsWith(QLatin1String("()")))
        said = said.chopped(2).trimmed();
    return said.isEmpty() ? error.text().simplified() : said;
}

QString reason(const QSqlDatabase& db, const QSqlError& error) {
    if (!isSqlite(db))
        return serverReason(error);
    // A missing code becomes -1 and reaches the default, the error's own text.
    switch (sqliteCode(error).value_or(-1)) {
    case NotADatabase:
        return QStringLiteral("keine SQLite-Datenbank");
    case Corrupt:
        return QStringLiteral("Datei beschädigt");
    case ReadOnly:
        return QStringLiteral("Datei nicht beschreibbar");
    case CantOpen:
        return QStringLiteral("Datei nicht zu öffnen");
    case Permission:
    case Authorization:
        return QStringLiteral("keine Berechtigung");
    case Busy:
    case Locked:
        return QStringLiteral("von einem anderen Programm gesperrt");
    case Full:
        return QStringLiteral("Datenträger voll");
    case IoError:
        return QStringLiteral("Lese- oder Schreibfehler");
    default:
        return error.text();
    }
}

// A null QString becomes an empty string, so a column gets '' rather than NULL.
QVariant text(const QString& value) {
    return value.isNull() ? QVariant(QStringLiteral("")) : QVariant(value);
}

} // namespace record::detail
