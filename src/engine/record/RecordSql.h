#pragma once

#include <QSqlError>
#include <QString>
#include <QStringList>

#include <optional>

class QSqlDatabase;
class QSqlQuery;
class QVariant;

// What the production record's files share of SQL: statements, transactions
// that wait for another writer, the locks of a server, and German reasons for
// what went wrong. Only the record's own sources include this.
namespace record::detail {

using SqlResult = std::optional<QSqlError>;

inline constexpr int kAttempts = 5;

inline const QString kSqlite = QStringLiteral("QSQLITE");

// Names the lock that makes stations which create the layout at the same time
// do it one after another; the text of "KRN_PP" in hex.
inline constexpr qint64 kLayoutLock = 0x4b524e5f5050;
// Stations that add rows to a server take this lock shared, and a copy from
// the server takes it alone for a moment: then every row numbered so far is
// committed, as PostgreSQL hands out sequence numbers before the commit.
inline constexpr qint64 kRowOrderLock = kLayoutLock + 1;

inline const QString kNotOpened = QStringLiteral("Produktionsprotokoll \"%1\" nicht geöffnet: %2");
inline const QString kNotRead = QStringLiteral("Produktionsprotokoll \"%1\" nicht gelesen: %2");
inline const QString kNotAdded =
    QStringLiteral("Zeile nicht ins Produktionsprotokoll \"%1\" geschrieben: %2");

bool isSqlite(const QSqlDatabase& db);
bool isUniqueViolation(const QSqlDatabase& db, const QSqlError& error);
bool isBusy(const QSqlDatabase& db, const QSqlError& error);
void pauseBeforeAttempt(int attempt);

// The busy timeout covers most waits for another writer, but not all: SQLite
// gives up at once where waiting could deadlock, and a writer may hold the
// file longer than the timeout. Such a transaction is run again after a pause
// that grows and differs between processes, so they do not collide again.
template <typename Work> SqlResult withRetry(const QSqlDatabase& db, Work work) {
    for (int attempt = 1;; ++attempt) {
        SqlResult error = work();
        if (!error || !isBusy(db, *error) || attempt == kAttempts)
            return error;
        pauseBeforeAttempt(attempt);
    }
}

SqlResult exec(QSqlQuery& query);
SqlResult exec(const QSqlDatabase& db, const QString& statement);
SqlResult execAll(const QSqlDatabase& db, const QStringList& statements);
// The error that ended the reading of a query's rows, if any.
SqlResult readError(const QSqlQuery& query);

// SQLite takes the write lock at BEGIN IMMEDIATE: a transaction that reads
// first and takes the lock later would fail at once instead of waiting.
SqlResult begin(QSqlDatabase& db);
SqlResult commit(QSqlDatabase& db);
void rollback(QSqlDatabase& db);

template <typename Work> SqlResult inWriteTransaction(QSqlDatabase& db, Work work) {
    return withRetry(db, [&db, &work]() -> SqlResult {
        if (SqlResult error = begin(db))
            return error;
        SqlResult error = work();
        if (!error)
            error = commit(db);
        if (error)
            rollback(db);
        return error;
    });
}

// PostgreSQL has no lock on a database that is not there yet: stations that
// find no tables and create them at once would collide. The lock ends with the
// transaction.
SqlResult takeLock(const QSqlDatabase& db, const QString& function, qint64 key);

// On a server, rows are added under the shared row-order lock (see
// kRowOrderLock); in a file the write lock orders them already.
SqlResult holdRowOrder(const QSqlDatabase& db);

// libpq's own words, on one line. The driver appends the SQLSTATE in
// parentheses, "()" when there is none.
QString serverReason(const QSqlError& error);
// Why a statement failed, in German: SQLite's codes in words, a server's own.
QString reason(const QSqlDatabase& db, const QSqlError& error);

// A null QString would be stored as NULL; the columns hold "" for nothing.
QVariant text(const QString& value);

} // namespace record::detail
