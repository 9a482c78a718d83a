#include "record/ProductionRecord.h"

#include "record/Origin.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QStringList>
#include <QUuid>
#include <QVariant>

#include <array>
#include <atomic>
#include <chrono>
#include <thread>
#include <utility>

namespace record {
namespace {

using namespace std::chrono_literals;

using SqlResult = std::optional<QSqlError>;

constexpr auto kBusyTimeout = 5000ms;
constexpr int kAttempts = 5;
constexpr auto kPausePerAttempt = 100ms;

const QString kSqlite = QStringLiteral("QSQLITE");
const QString kPostgres = QStringLiteral("QPSQL");
// libpq waits this long for a server before it gives up; a station whose
// server is away must not hold up the line for long.
constexpr auto kServerTimeout = 5s;
// Names the lock that makes stations which create the layout at the same time
// do it one after another; the text of "KRN_PP" in hex.
constexpr qint64 kLayoutLock = 0x4b524e5f5050;
// Stations that add rows to a server take this lock shared, and a copy from
// the server takes it alone for a moment: then every row numbered so far is
// committed, as PostgreSQL hands out sequence numbers before the commit.
constexpr qint64 kRowOrderLock = kLayoutLock + 1;
// Rows a copy moves per transaction, and so at most what a broken-off copy
// has to move again.
constexpr int kCopyBatch = 500;
// Stations that take a number at the same moment find the same free one;
// the unique key lets one through and the others take the next.
constexpr int kNumberAttempts = 50;
constexpr int kHighestNumber = 999999;
const QString kNotOpened = QStringLiteral("Produktionsprotokoll \"%1\" nicht geöffnet: %2");
const QString kNotRead = QStringLiteral("Produktionsprotokoll \"%1\" nicht gelesen: %2");
const QString kNotAdded =
    QStringLiteral("Zeile nicht ins Produktionsprotokoll \"%1\" geschrieben: %2");
const QString kRowsTable = QStringLiteral("production");
const QString kVersionTable = QStringLiteral("schema_version");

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

std::optional<int> sqliteCode(const QSqlError& error) {
    bool isNumber = false;
    const int code = error.nativeErrorCode().toInt(&isNumber);
    return isNumber ? std::optional(code & 0xff) : std::nullopt;
}

bool isSqlite(const QSqlDatabase& db) {
    return db.driverName() == kSqlite;
}

bool isUniqueViolation(const QSqlDatabase& db, const QSqlError& error) {
    return !isSqlite(db) && error.nativeErrorCode() == QLatin1String("23505");
}

bool isBusy(const QSqlDatabase& db, const QSqlError& error) {
    const std::optional<int> code = sqliteCode(error);
    return isSqlite(db) && (code == Busy || code == Locked);
}

// The busy timeout covers most waits for another writer, but not all: SQLite
// gives up at once where waiting could deadlock, and a writer may hold the
// file longer than the timeout. Such a transaction is run again after a pause
// that grows and differs between processes, so they do not collide again.
template <typename Work> SqlResult withRetry(const QSqlDatabase& db, Work work) {
    for (int attempt = 1;; ++attempt) {
        SqlResult error = work();
        if (!error || !isBusy(db, *error) || attempt == kAttempts)
            return error;
        const auto jitter = std::chrono::milliseconds(QRandomGenerator::global()->bounded(100));
        std::this_thread::sleep_for(kPausePerAttempt * attempt + jitter);
    }
}

SqlResult exec(QSqlQuery& query) {
    return query.exec() ? std::nullopt : std::optional(query.lastError());
}

SqlResult exec(const QSqlDatabase& db, const QString& statement) {
    QSqlQuery query(db);
    return query.exec(statement) ? std::nullopt : std::optional(query.lastError());
}

// SQLite takes the write lock at BEGIN IMMEDIATE: a transaction that reads
// first and takes the lock later would fail at once instead of waiting.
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

void rollback(QSqlDatabase& db) {
    if (isSqlite(db))
        exec(db, QStringLiteral("ROLLBACK"));
    else
        db.rollback();
}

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

// WAL lets readers go on while one process writes; FULL syncs the log at every
// commit, so a row add() accepted survives a power cut too.
SqlResult applySqliteSettings(const QSqlDatabase& db) {
    for (const QString& pragma :
         {QStringLiteral("PRAGMA journal_mode=WAL"), QStringLiteral("PRAGMA synchronous=FULL")}) {
        if (SqlResult error = withRetry(db, [&db, &pragma] { return exec(db, pragma); }))
            return error;
    }
    return std::nullopt;
}

// The tables a station adds to, each only ever by INSERT.
const QStringList& appendedTables() {
    static const QStringList tables = {
        QStringLiteral("production"), QStringLiteral("number_ranges"),
        QStringLiteral("numbers_taken"), QStringLiteral("numbers_spoiled"),
        QStringLiteral("copy_marks")};
    return tables;
}

// The sequences behind the insertion order of a server's tables.
const QStringList& serverSequences() {
    static const QStringList sequences = {QStringLiteral("production_seq_seq"),
                                          QStringLiteral("number_ranges_seq_seq")};
    return sequences;
}

// A layout is made as the first version and migrated from there, so a new
// record and an old one migrated are the same.
QStringList firstLayout(const QSqlDatabase& db) {
    // SQLite's INTEGER holds 64 bits, PostgreSQL's only 32: there the
    // duration takes BIGINT, as wide as Row's.
    const QString wide = isSqlite(db) ? QStringLiteral("INTEGER") : QStringLiteral("BIGINT");
    return {
        QStringLiteral("CREATE TABLE production ("
                       "id TEXT PRIMARY KEY, "
                       "time_utc TEXT NOT NULL, "
                       "host TEXT NOT NULL, "
                       "user_name TEXT NOT NULL, "
                       "program TEXT NOT NULL, "
                       "command TEXT NOT NULL, "
                       "port INTEGER NOT NULL, "
                       "device TEXT NOT NULL, "
                       "adapter_serial TEXT NOT NULL, "
                       "identity_before TEXT NOT NULL, "
                       "identity_after TEXT NOT NULL, "
                       "file_name TEXT NOT NULL, "
                       "file_sha256 TEXT NOT NULL, "
                       "record_sent TEXT NOT NULL, "
                       "outcome TEXT NOT NULL, "
                       "exit_status INTEGER NOT NULL, "
                       "duration_ms %1 NOT NULL)")
            .arg(wide),
        QStringLiteral("CREATE TABLE schema_version (version INTEGER NOT NULL)"),
        QStringLiteral("INSERT INTO schema_version (version) VALUES (1)"),
    };
}

// Version 2: runs in two rows, numbers given from the record, copies that
// remember how far they got. The order in which rows were added is SQLite's
// rowid in a file and a column of its own on a server.
QStringList toVersion2(const QSqlDatabase& db) {
    const bool sqlite = isSqlite(db);
    const QString orderKey = sqlite ? QStringLiteral("seq INTEGER PRIMARY KEY")
                                    : QStringLiteral("seq BIGSERIAL PRIMARY KEY");
    QStringList statements = {
        QStringLiteral("ALTER TABLE production ADD COLUMN begun_id TEXT NOT NULL DEFAULT ''"),
        QStringLiteral("ALTER TABLE production ADD COLUMN begun INTEGER NOT NULL DEFAULT 0"),
        QStringLiteral("CREATE INDEX production_begun_id ON production (begun_id)"),
        QStringLiteral("CREATE INDEX production_time ON production (time_utc)"),
        QStringLiteral("CREATE TABLE record_identity (id TEXT NOT NULL)"),
        QStringLiteral("INSERT INTO record_identity (id) VALUES ('%1')")
            .arg(QUuid::createUuid().toString(QUuid::WithoutBraces)),
        QStringLiteral("CREATE TABLE number_ranges (%1, option TEXT NOT NULL, "
                       "first_number INTEGER NOT NULL, last_number INTEGER NOT NULL, "
                       "time_utc TEXT NOT NULL, host TEXT NOT NULL, user_name TEXT NOT NULL)")
            .arg(orderKey),
        QStringLiteral("CREATE TABLE numbers_taken (option TEXT NOT NULL, "
                       "number INTEGER NOT NULL, run_id TEXT NOT NULL, time_utc TEXT NOT NULL, "
                       "host TEXT NOT NULL, PRIMARY KEY (option, number))"),
        QStringLiteral("CREATE TABLE numbers_spoiled (option TEXT NOT NULL, "
                       "number INTEGER NOT NULL, reason TEXT NOT NULL, time_utc TEXT NOT NULL, "
                       "host TEXT NOT NULL, user_name TEXT NOT NULL)"),
        QStringLiteral("CREATE TABLE copy_marks (source_id TEXT NOT NULL, "
                       "copied_up_to BIGINT NOT NULL, time_utc TEXT NOT NULL)"),
        QStringLiteral("CREATE INDEX copy_marks_source ON copy_marks (source_id, copied_up_to)"),
    };
    if (!sqlite)
        statements += {QStringLiteral("ALTER TABLE production ADD COLUMN seq BIGSERIAL"),
                       QStringLiteral("CREATE UNIQUE INDEX production_seq ON production (seq)")};
    return statements;
}

// The statements that take a layout from version i to version i + 1.
QStringList migration(const QSqlDatabase& db, int fromVersion) {
    switch (fromVersion) {
    case 0:
        // The USB adapter's serial number tells which station ran a row.
        return {QStringLiteral("ALTER TABLE production "
                               "ADD COLUMN adapter_serial TEXT NOT NULL DEFAULT ''")};
    case 1:
        return toVersion2(db);
    default:
        return {};
    }
}

SqlResult execAll(const QSqlDatabase& db, const QStringList& statements) {
    for (const QString& statement : statements) {
        if (SqlResult error = exec(db, statement))
            return error;
    }
    return std::nullopt;
}

SqlResult migrate(const QSqlDatabase& db, int fromVersion) {
    for (int version = fromVersion; version < kSchemaVersion; ++version) {
        if (SqlResult error = execAll(db, migration(db, version)))
            return error;
    }
    return exec(db, QStringLiteral("UPDATE schema_version SET version = %1").arg(kSchemaVersion));
}

struct Layout {
    enum Kind { Empty, Ours, Foreign } kind = Empty;
    int version = kSchemaVersion;
    bool onServer = false;
};

SqlResult readVersion(const QSqlDatabase& db, int& version) {
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("SELECT version FROM schema_version")))
        return query.lastError();
    version = query.next() ? query.value(0).toInt() : 0;
    return std::nullopt;
}

SqlResult readLayout(const QSqlDatabase& db, Layout& found) {
    const QStringList tables = db.tables();
    if (tables.isEmpty()) {
        found.kind = Layout::Empty;
        return std::nullopt;
    }
    if (!tables.contains(kRowsTable) || !tables.contains(kVersionTable)) {
        found.kind = Layout::Foreign;
        return std::nullopt;
    }
    found.kind = Layout::Ours;
    return readVersion(db, found.version);
}

QString kindOfRecord(const Layout& found) {
    return found.onServer ? QStringLiteral("Datenbank") : QStringLiteral("Datei");
}

// Empty when this program can add rows to the layout.
QString layoutRefusal(const Layout& found) {
    if (found.kind == Layout::Foreign)
        return QStringLiteral("Datenbank eines anderen Programms");
    if (found.kind == Layout::Ours && found.version > kSchemaVersion)
        return QStringLiteral("%1 hat Version %2, dieses Programm kennt Version %3")
            .arg(kindOfRecord(found))
            .arg(found.version)
            .arg(kSchemaVersion);
    return {};
}

// Empty when a reader can read the layout: any version of ours.
QString readerRefusal(const Layout& found) {
    if (found.kind == Layout::Foreign)
        return QStringLiteral("Datenbank eines anderen Programms");
    if (found.kind == Layout::Empty)
        return QStringLiteral("%1 ohne Produktionsprotokoll").arg(kindOfRecord(found));
    return {};
}

// PostgreSQL has no lock on a database that is not there yet: stations that
// find no tables and create them at once would collide. The lock ends with the
// transaction.
SqlResult takeLock(const QSqlDatabase& db, const QString& function, qint64 key) {
    QSqlQuery query(db);
    query.prepare(QStringLiteral("SELECT %1(:key)").arg(function));
    query.bindValue(QStringLiteral(":key"), key);
    return exec(query);
}

// Runs in a write transaction, so no other process changes the layout in
// between. `changed` tells whether there was anything to write.
SqlResult prepareLayout(const QSqlDatabase& db, Layout& found, bool& changed) {
    changed = false;
    if (SqlResult error = isSqlite(db)
                              ? std::nullopt
                              : takeLock(db, QStringLiteral("pg_advisory_xact_lock"), kLayoutLock))
        return error;
    if (SqlResult error = readLayout(db, found))
        return error;
    if (!layoutRefusal(found).isEmpty() ||
        (found.kind == Layout::Ours && found.version == kSchemaVersion))
        return std::nullopt;
    changed = true;
    if (found.kind == Layout::Empty) {
        if (SqlResult error = execAll(db, firstLayout(db)))
            return error;
        found.version = 1;
    }
    return migrate(db, found.version);
}

// libpq's own words, on one line. The driver appends the SQLSTATE in
// parentheses, "()" when there is none.
QString serverReason(const QSqlError& error) {
    QString said = error.databaseText().simplified();
    if (said.endsWith(QLatin1String("()")))
        said = said.chopped(2).trimmed();
    return said.isEmpty() ? error.text().simplified() : said;
}

QString reason(const QSqlDatabase& db, const QSqlError& error) {
    if (!isSqlite(db))
        return serverReason(error);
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

// A null QString would be stored as NULL; the columns hold "" for nothing.
QVariant text(const QString& value) {
    return value.isNull() ? QVariant(QStringLiteral("")) : QVariant(value);
}

// On a server, rows are added under the shared row-order lock (see
// kRowOrderLock); in a file the write lock orders them already.
SqlResult holdRowOrder(const QSqlDatabase& db) {
    return isSqlite(db)
               ? std::nullopt
               : takeLock(db, QStringLiteral("pg_advisory_xact_lock_shared"), kRowOrderLock);
}

// A row whose id is stored already is skipped, not an error: on PostgreSQL an
// error would spoil the rest of the transaction. Both databases take the same
// ON CONFLICT clause.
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

// The columns of a row as `version` keeps them, in rowOf's order; what an
// older layout lacks reads as nothing.
QString rowColumns(int version) {
    return QStringLiteral("id, time_utc, host, user_name, program, command, port, device, %1, "
                          "identity_before, identity_after, file_name, file_sha256, record_sent, "
                          "outcome, exit_status, duration_ms, %2")
        .arg(version >= 1 ? QStringLiteral("adapter_serial") : QStringLiteral("''"),
             version >= 2 ? QStringLiteral("begun_id, begun") : QStringLiteral("'', 0"));
}

Row rowOf(const QSqlQuery& query, int first = 0) {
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
    return query.lastError().isValid() ? std::optional(query.lastError()) : std::nullopt;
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
    return query.lastError().isValid() ? std::optional(query.lastError()) : std::nullopt;
}

// --- copies -----------------------------------------------------------------

QString orderColumn(const QSqlDatabase& db) {
    return isSqlite(db) ? QStringLiteral("rowid") : QStringLiteral("seq");
}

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
    if (!db.transaction())
        return db.lastError();
    SqlResult error = takeLock(db, QStringLiteral("pg_advisory_xact_lock"), kRowOrderLock);
    if (!error)
        error = readMax();
    db.rollback();
    return error;
}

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
    return query.lastError().isValid() ? std::optional(query.lastError()) : std::nullopt;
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

// --- numbers ----------------------------------------------------------------

bool validOption(QChar option) {
    return option == u'B' || option == u'M' || option == u'D';
}

QString sixDigits(int number) {
    return QStringLiteral("%1").arg(number, 6, 10, QLatin1Char('0'));
}

QString identityOf(QChar option, int number) {
    return QLatin1String(kModel) + option + sixDigits(number);
}

struct Number {
    QChar option;
    int number = 0;
};

std::optional<Number> numberOf(const QString& identity) {
    static const QRegularExpression form(
        QStringLiteral("^%1([BMD])([0-9]{6})$").arg(QLatin1String(kModel)));
    const QRegularExpressionMatch match = form.match(identity);
    if (!match.hasMatch())
        return std::nullopt;
    return Number{match.captured(1).at(0), match.captured(2).toInt()};
}

// The latest row per option holds; the insertion order tells which is latest.
SqlResult selectRanges(const QSqlDatabase& db, QList<NumberRange>& ranges) {
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral(
            "SELECT option, first_number, last_number FROM number_ranges AS r WHERE seq = "
            "(SELECT MAX(seq) FROM number_ranges WHERE option = r.option) ORDER BY option")))
        return query.lastError();
    ranges.clear();
    while (query.next())
        ranges += NumberRange{query.value(0).toString().at(0), query.value(1).toInt(),
                              query.value(2).toInt()};
    return query.lastError().isValid() ? std::optional(query.lastError()) : std::nullopt;
}

SqlResult selectRange(const QSqlDatabase& db, QChar option, std::optional<NumberRange>& range) {
    QList<NumberRange> ranges;
    if (SqlResult error = selectRanges(db, ranges))
        return error;
    range.reset();
    for (const NumberRange& candidate : ranges) {
        if (candidate.option == option)
            range = candidate;
    }
    return std::nullopt;
}

// The next number is one above the highest taken in the range, found and
// taken in one statement; a station that took the same one a moment earlier
// makes the primary key refuse it. Numbers below the highest are never
// looked at again, so a number once given never comes back.
SqlResult insertNextNumber(const QSqlDatabase& db, const NumberRange& range, const QString& runId,
                           std::optional<int>& taken) {
    QSqlQuery query(db);
    query.prepare(
        QStringLiteral("INSERT INTO numbers_taken (option, number, run_id, time_utc, host) "
                       "SELECT :option, candidate.next, :run, :time, :host FROM "
                       "(SELECT COALESCE(MAX(number) + 1, :first) AS next FROM numbers_taken "
                       "WHERE option = :inOption AND number BETWEEN :low AND :high) AS candidate "
                       "WHERE candidate.next <= :last RETURNING number"));
    query.bindValue(QStringLiteral(":option"), QString(range.option));
    query.bindValue(QStringLiteral(":run"), text(runId));
    query.bindValue(QStringLiteral(":time"), timeText(QDateTime::currentDateTimeUtc()));
    query.bindValue(QStringLiteral(":host"), text(hostName()));
    query.bindValue(QStringLiteral(":first"), range.first);
    query.bindValue(QStringLiteral(":inOption"), QString(range.option));
    query.bindValue(QStringLiteral(":low"), range.first);
    query.bindValue(QStringLiteral(":high"), range.last);
    query.bindValue(QStringLiteral(":last"), range.last);
    if (SqlResult error = exec(query))
        return error;
    taken = query.next() ? std::optional(query.value(0).toInt()) : std::nullopt;
    return std::nullopt;
}

SqlResult countTaken(const QSqlDatabase& db, const Number& number, bool& taken) {
    QSqlQuery query(db);
    query.prepare(QStringLiteral(
        "SELECT COUNT(*) FROM numbers_taken WHERE option = :option AND number = :number"));
    query.bindValue(QStringLiteral(":option"), QString(number.option));
    query.bindValue(QStringLiteral(":number"), number.number);
    if (SqlResult error = exec(query))
        return error;
    taken = query.next() && query.value(0).toInt() > 0;
    return std::nullopt;
}

SqlResult selectUse(const QSqlDatabase& db, RangeUse& use) {
    QSqlQuery query(db);
    query.prepare(QStringLiteral("SELECT COUNT(*), MAX(number) FROM numbers_taken WHERE option = "
                                 ":option AND number BETWEEN :low AND :high"));
    query.bindValue(QStringLiteral(":option"), QString(use.range.option));
    query.bindValue(QStringLiteral(":low"), use.range.first);
    query.bindValue(QStringLiteral(":high"), use.range.last);
    if (SqlResult error = exec(query))
        return error;
    if (!query.next())
        return query.lastError();
    use.taken = query.value(0).toInt();
    const int next = query.value(1).isNull() ? use.range.first : query.value(1).toInt() + 1;
    use.next = next <= use.range.last ? std::optional(next) : std::nullopt;
    return std::nullopt;
}

QString nextConnectionName() {
    static std::atomic<int> count = 0;
    return QStringLiteral("krn-production-record-%1").arg(++count);
}

} // namespace

QString ProductionRecord::defaultPath() {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                           QStringLiteral("/KRN");
    QDir().mkpath(folder);
    return folder + QStringLiteral("/produktion.sqlite");
}

OpenedRecord ProductionRecord::open(const QString& path, Access access) {
    const ParsedLocation parsed = parseLocation(path);
    if (!parsed.location)
        return {nullptr, parsed.refusal};
    return open(*parsed.location, access);
}

OpenedRecord ProductionRecord::open(const Location& location, Access access) {
    std::unique_ptr<ProductionRecord> record(new ProductionRecord(location, access));
    if (QString refusal = record->connect(); !refusal.isEmpty())
        return {nullptr, refusal};
    return {std::move(record), QString()};
}

OpenedRecord ProductionRecord::upgrade(const Location& location) {
    std::unique_ptr<ProductionRecord> record(new ProductionRecord(location, Access::Write));
    QString refusal = record->location_.kind == Location::Kind::File ? record->connect()
                                                                     : record->connectServer();
    if (refusal.isEmpty() && record->location_.kind == Location::Kind::Server)
        refusal = record->createOrMigrate();
    if (!refusal.isEmpty())
        return {nullptr, refusal};
    return {std::move(record), QString()};
}

ProductionRecord::ProductionRecord(const Location& location, Access access)
    : location_(location), access_(access),
      path_(location.kind == Location::Kind::File ? QFileInfo(location.path).absoluteFilePath()
                                                  : location.display()),
      connectionName_(nextConnectionName()) {}

// A file in WAL mode needs its -shm file writable by every reader, or a
// folder where a reader may make it: the quality office's read-only access
// would fail once the last writer has gone and taken the -shm with it. So the
// last writer to leave turns the file back to a rollback journal, which a
// reader reads with nothing but read access; while writers are at work, their
// -wal and -shm files are there, and SQLite reads them read-only. A writer
// that is not the last one leaves WAL on at once instead of waiting.
ProductionRecord::~ProductionRecord() {
    {
        QSqlDatabase db = database();
        if (db.isOpen() && isSqlite(db) && access_ == Access::Write &&
            !exec(db, QStringLiteral("PRAGMA busy_timeout = 0")))
            exec(db, QStringLiteral("PRAGMA journal_mode = DELETE"));
        db.close();
    }
    QSqlDatabase::removeDatabase(connectionName_);
}

QSqlDatabase ProductionRecord::database() const {
    return QSqlDatabase::database(connectionName_, false);
}

QString ProductionRecord::message(const QString& pattern, const QString& reason) const {
    return pattern.arg(path_, reason);
}

QString ProductionRecord::connect() {
    const QString refusal =
        location_.kind == Location::Kind::File ? connectFile() : connectServer();
    return refusal.isEmpty() ? prepare() : refusal;
}

QString ProductionRecord::connectFile() {
    if (QFileInfo(path_).isDir())
        return message(kNotOpened, QStringLiteral("ist ein Verzeichnis"));
    // A reader never makes a file, not even an empty one.
    if (access_ == Access::Read && !QFileInfo::exists(path_))
        return message(kNotOpened, QStringLiteral("Datei nicht vorhanden"));

    QSqlDatabase db = QSqlDatabase::addDatabase(kSqlite, connectionName_);
    if (!db.isValid())
        return message(kNotOpened,
                       QStringLiteral("SQLite-Treiber für Qt fehlt (libqt6sql6-sqlite)"));
    db.setDatabaseName(path_);
    QString options = QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(kBusyTimeout.count());
    if (access_ == Access::Read)
        options += QStringLiteral(";QSQLITE_OPEN_READONLY");
    db.setConnectOptions(options);
    if (!db.open())
        return message(kNotOpened, reason(db, db.lastError()));
    return {};
}

// libpq takes the password from PGPASSWORD or ~/.pgpass itself, so none is
// ever set here.
QString ProductionRecord::connectServer() {
    QSqlDatabase db = QSqlDatabase::addDatabase(kPostgres, connectionName_);
    if (!db.isValid())
        return message(kNotOpened,
                       QStringLiteral("PostgreSQL-Treiber für Qt fehlt (libqt6sql6-psql)"));
    db.setHostName(location_.host);
    db.setPort(location_.port);
    db.setDatabaseName(location_.database);
    if (!location_.user.isEmpty())
        db.setUserName(location_.user);
    db.setConnectOptions(QStringLiteral("connect_timeout=%1;application_name=%2")
                             .arg(kServerTimeout.count())
                             .arg(QCoreApplication::applicationName().isEmpty()
                                      ? QStringLiteral("krn")
                                      : QCoreApplication::applicationName()));
    if (!db.open())
        return message(
            kNotOpened,
            QStringLiteral("Server nicht erreichbar (%1)").arg(serverReason(db.lastError())));
    return {};
}

QString ProductionRecord::prepare() {
    if (access_ == Access::Read)
        return prepareReader();
    return location_.kind == Location::Kind::File ? prepareFileWriter() : prepareServerWriter();
}

QString ProductionRecord::prepareReader() {
    const QSqlDatabase db = database();
    Layout found;
    found.onServer = !isSqlite(db);
    if (SqlResult error = withRetry(db, [&db, &found] { return readLayout(db, found); }))
        return message(kNotOpened, reason(db, *error));
    if (QString refusal = readerRefusal(found); !refusal.isEmpty())
        return message(kNotOpened, refusal);
    version_ = found.version;
    return {};
}

// A file's writer makes or migrates its own file. Another program's record
// and a newer layout are left as they are, not even switched to WAL.
QString ProductionRecord::prepareFileWriter() {
    QSqlDatabase db = database();
    Layout found;
    if (SqlResult error = withRetry(db, [&db, &found] { return readLayout(db, found); }))
        return message(kNotOpened, reason(db, *error));
    if (QString refusal = layoutRefusal(found); !refusal.isEmpty())
        return message(kNotOpened, refusal);
    if (SqlResult error = applySqliteSettings(db))
        return message(kNotOpened, reason(db, *error));
    return createOrMigrate();
}

// The write lock is taken even when the layout is current, and given back
// unused: a file that takes no writes shows here, before any handset is
// touched, and a current file is not written to at all.
QString ProductionRecord::createOrMigrate() {
    QSqlDatabase db = database();
    Layout found;
    found.onServer = !isSqlite(db);
    const SqlResult error = withRetry(db, [&db, &found]() -> SqlResult {
        if (SqlResult failed = begin(db))
            return failed;
        bool changed = false;
        SqlResult failed = prepareLayout(db, found, changed);
        if (!failed && changed)
            failed = commit(db);
        if (failed || !changed)
            rollback(db);
        return failed;
    });
    if (error)
        return message(kNotOpened, reason(db, *error));
    if (QString refusal = layoutRefusal(found); !refusal.isEmpty())
        return message(kNotOpened, refusal);
    version_ = kSchemaVersion;
    return {};
}

// A station's account on a server may add rows but not change the layout:
// only the owner does, with upgrade(). So a writer only looks, and checks it
// may add to every table it adds to, without writing anything.
QString ProductionRecord::prepareServerWriter() {
    const QSqlDatabase db = database();
    Layout found;
    found.onServer = true;
    if (SqlResult error = readLayout(db, found))
        return message(kNotOpened, reason(db, *error));
    if (QString refusal = layoutRefusal(found); !refusal.isEmpty())
        return message(kNotOpened, refusal);
    const QString upgradeCommand =
        QStringLiteral("krn-pp records --upgrade --record %1").arg(path_);
    if (found.kind == Layout::Empty)
        return message(kNotOpened, QStringLiteral("Datenbank ohne Produktionsprotokoll, dieses "
                                                  "Programm kennt Version %1: %2")
                                       .arg(kSchemaVersion)
                                       .arg(upgradeCommand));
    if (found.version < kSchemaVersion)
        return message(kNotOpened,
                       QStringLiteral("Datenbank hat Version %1, dieses Programm kennt Version "
                                      "%2: %3")
                           .arg(found.version)
                           .arg(kSchemaVersion)
                           .arg(upgradeCommand));
    QStringList checks;
    for (const QString& table : appendedTables())
        checks += QStringLiteral("has_table_privilege('%1', 'INSERT')").arg(table);
    for (const QString& sequence : serverSequences())
        checks += QStringLiteral("has_sequence_privilege('%1', 'USAGE')").arg(sequence);
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("SELECT ") + checks.join(QStringLiteral(", "))) || !query.next())
        return message(kNotOpened, reason(db, query.lastError()));
    for (int index = 0; index < checks.size(); ++index) {
        if (!query.value(index).toBool())
            return message(kNotOpened,
                           QStringLiteral("keine Berechtigung zum Schreiben (%1)")
                               .arg(index < appendedTables().size()
                                        ? appendedTables().at(index)
                                        : serverSequences().at(index - appendedTables().size())));
    }
    return {};
}

QString ProductionRecord::writeRefusal() const {
    return access_ == Access::Read ? QStringLiteral("nur zum Lesen geöffnet") : QString();
}

QString ProductionRecord::add(const Row& row) const {
    if (const QString refusal = writeRefusal(); !refusal.isEmpty())
        return message(kNotAdded, refusal);
    if (row.id.isEmpty())
        return message(kNotAdded, QStringLiteral("Zeile ohne Kennung"));
    if (!row.time.isValid())
        return message(kNotAdded, QStringLiteral("Zeile ohne Zeit"));
    QSqlDatabase db = database();
    int added = 0;
    if (const SqlResult error = inWriteTransaction(db, [&db, &row, &added] {
            added = 0;
            if (SqlResult failed = holdRowOrder(db))
                return failed;
            return insert(db, row, added);
        }))
        return message(kNotAdded, reason(db, *error));
    if (added == 0)
        return message(kNotAdded, QStringLiteral("Kennung %1 schon eingetragen").arg(row.id));
    return {};
}

ReadRows ProductionRecord::rows(const RowFilter& filter) const {
    const QSqlDatabase db = database();
    ReadRows read;
    if (SqlResult error = withRetry(db, [this, &db, &filter, &read] {
            return selectRuns(db, version_, filter, read.rows);
        }))
        return {{}, message(kNotRead, reason(db, *error))};
    return read;
}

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
        return {0, message(kNotRead, reason(source, *error))};
    if (SqlResult error = readHorizon(source, horizon))
        return {0, message(kNotRead, reason(source, *error))};
    qint64 mark = 0;
    if (SqlResult error =
            withRetry(db, [&db, &sourceId, &mark] { return readMark(db, sourceId, mark); }))
        return {0, target.message(kNotRead, reason(db, *error))};

    int added = 0;
    while (mark < horizon) {
        Batch batch;
        if (SqlResult error = withRetry(source, [this, &source, mark, horizon, &batch] {
                return readBatch(source, version_, mark, horizon, batch);
            }))
            return {added, message(kNotRead, reason(source, *error))};
        // A short batch is the last one: the numbers up to the horizon that
        // it lacks belong to no row.
        const qint64 upTo = batch.rows.size() < kCopyBatch ? horizon : batch.last;
        int addedNow = 0;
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
        added += addedNow;
        mark = upTo;
    }
    return {added, QString()};
}

TakenNumber ProductionRecord::takeNextNumber(QChar option, const QString& runId) const {
    const QString notTaken =
        QStringLiteral("Nummer nicht aus dem Produktionsprotokoll \"%1\" genommen: %2");
    if (const QString refusal = writeRefusal(); !refusal.isEmpty())
        return {{}, message(notTaken, refusal)};
    QSqlDatabase db = database();
    for (int attempt = 1;; ++attempt) {
        std::optional<NumberRange> range;
        std::optional<int> taken;
        const SqlResult error = inWriteTransaction(db, [&] {
            taken.reset();
            if (SqlResult failed = selectRange(db, option, range); failed || !range)
                return failed;
            return insertNextNumber(db, *range, runId, taken);
        });
        if (error && isUniqueViolation(db, *error) && attempt < kNumberAttempts)
            continue;
        if (error)
            return {{}, message(notTaken, reason(db, *error))};
        if (!range)
            return {
                {},
                QStringLiteral("kein Nummernbereich für Option %1: krn-pp range %1 ERSTE-LETZTE")
                    .arg(option)};
        if (!taken)
            return {{},
                    QStringLiteral("Nummernbereich %1%2 %3–%4 ist aufgebraucht")
                        .arg(QLatin1String(kModel), QString(option), sixDigits(range->first),
                             sixDigits(range->last))};
        return {identityOf(option, *taken), QString()};
    }
}

QString ProductionRecord::spoilNumber(const QString& identity, const QString& why) const {
    const QString notSpoiled = QStringLiteral(
        "Kennung %1 nicht als verdorben ins Produktionsprotokoll \"%2\" geschrieben: %3");
    const auto refused = [&](const QString& because) {
        return notSpoiled.arg(identity, path_, because);
    };
    if (const QString refusal = writeRefusal(); !refusal.isEmpty())
        return refused(refusal);
    const std::optional<Number> number = numberOf(identity);
    if (!number)
        return refused(QStringLiteral("keine Kennung der Form KRN11B000123"));
    QSqlDatabase db = database();
    bool taken = false;
    const SqlResult error = inWriteTransaction(db, [&]() -> SqlResult {
        if (SqlResult failed = countTaken(db, *number, taken); failed || !taken)
            return failed;
        QSqlQuery query(db);
        query.prepare(QStringLiteral("INSERT INTO numbers_spoiled (option, number, reason, "
                                     "time_utc, host, user_name) VALUES (:option, :number, "
                                     ":reason, :time, :host, :user)"));
        query.bindValue(QStringLiteral(":option"), QString(number->option));
        query.bindValue(QStringLiteral(":number"), number->number);
        query.bindValue(QStringLiteral(":reason"), text(why));
        query.bindValue(QStringLiteral(":time"), timeText(QDateTime::currentDateTimeUtc()));
        query.bindValue(QStringLiteral(":host"), text(hostName()));
        query.bindValue(QStringLiteral(":user"), text(userName()));
        return exec(query);
    });
    if (error)
        return refused(reason(db, *error));
    if (!taken)
        return refused(QStringLiteral("nicht vom Produktionsprotokoll vergeben"));
    return {};
}

TakenCheck ProductionRecord::wasTaken(const QString& identity) const {
    const std::optional<Number> number = numberOf(identity);
    if (!number)
        return {false, QString()};
    const QSqlDatabase db = database();
    bool taken = false;
    if (SqlResult error =
            withRetry(db, [&db, &number, &taken] { return countTaken(db, *number, taken); }))
        return {false, message(kNotRead, reason(db, *error))};
    return {taken, QString()};
}

QString ProductionRecord::setRange(const NumberRange& range) const {
    const QString notSet =
        QStringLiteral("Nummernbereich nicht ins Produktionsprotokoll \"%1\" geschrieben: %2");
    if (const QString refusal = writeRefusal(); !refusal.isEmpty())
        return message(notSet, refusal);
    if (!validOption(range.option) || range.first < 0 || range.first > range.last ||
        range.last > kHighestNumber)
        return message(notSet, QStringLiteral("Option B, M oder D und Nummern 0 bis %1, die "
                                              "erste nicht größer als die letzte")
                                   .arg(kHighestNumber));
    QSqlDatabase db = database();
    const SqlResult error = inWriteTransaction(db, [&db, &range] {
        QSqlQuery query(db);
        query.prepare(QStringLiteral("INSERT INTO number_ranges (option, first_number, "
                                     "last_number, time_utc, host, user_name) VALUES (:option, "
                                     ":first, :last, :time, :host, :user)"));
        query.bindValue(QStringLiteral(":option"), QString(range.option));
        query.bindValue(QStringLiteral(":first"), range.first);
        query.bindValue(QStringLiteral(":last"), range.last);
        query.bindValue(QStringLiteral(":time"), timeText(QDateTime::currentDateTimeUtc()));
        query.bindValue(QStringLiteral(":host"), text(hostName()));
        query.bindValue(QStringLiteral(":user"), text(userName()));
        return exec(query);
    });
    return error ? message(notSet, reason(db, *error)) : QString();
}

ReadRanges ProductionRecord::ranges() const {
    const QSqlDatabase db = database();
    ReadRanges read;
    if (SqlResult error = withRetry(db, [&db, &read] { return selectRanges(db, read.ranges); }))
        return {{}, message(kNotRead, reason(db, *error))};
    return read;
}

ReadRangeUses ProductionRecord::rangeUses() const {
    const ReadRanges read = ranges();
    if (!read.problem.isEmpty())
        return {{}, read.problem};
    const QSqlDatabase db = database();
    ReadRangeUses uses;
    for (const NumberRange& range : read.ranges) {
        RangeUse use{range, 0, std::nullopt};
        if (SqlResult error = withRetry(db, [&db, &use] { return selectUse(db, use); }))
            return {{}, message(kNotRead, reason(db, *error))};
        uses.uses += use;
    }
    return uses;
}

GivenIdentity ProductionRecord::whereGiven(const QString& identity) const {
    const QSqlDatabase db = database();
    GivenIdentity given;
    if (SqlResult error = withRetry(db, [this, &db, &identity, &given] {
            return selectGiven(db, version_, identity, given.run);
        }))
        return {std::nullopt, message(kNotRead, reason(db, *error))};
    return given;
}

} // namespace record
