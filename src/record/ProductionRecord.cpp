#include "record/ProductionRecord.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QStringList>
#include <QVariant>

#include <array>
#include <atomic>
#include <chrono>
#include <thread>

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
const QString kNotOpened = QStringLiteral("Produktionsprotokoll \"%1\" nicht geöffnet: %2");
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

SqlResult createLayout(const QSqlDatabase& db) {
    // SQLite's INTEGER holds 64 bits, PostgreSQL's only 32: there the
    // duration takes BIGINT, as wide as Row's.
    const QString wide = isSqlite(db) ? QStringLiteral("INTEGER") : QStringLiteral("BIGINT");
    const QStringList statements = {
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
        QStringLiteral("INSERT INTO schema_version (version) VALUES (%1)").arg(kSchemaVersion),
    };
    for (const QString& statement : statements) {
        if (SqlResult error = exec(db, statement))
            return error;
    }
    return std::nullopt;
}

// The statements that take a file from version i to version i + 1.
const std::array<QStringList, kSchemaVersion>& migrations() {
    static const std::array<QStringList, kSchemaVersion> steps = {
        // 1: the USB adapter's serial number tells which station ran a row.
        QStringList{QStringLiteral("ALTER TABLE production "
                                   "ADD COLUMN adapter_serial TEXT NOT NULL DEFAULT ''")},
    };
    return steps;
}

SqlResult setVersion(const QSqlDatabase& db, int version) {
    return exec(db, QStringLiteral("UPDATE schema_version SET version = %1").arg(version));
}

SqlResult migrate(const QSqlDatabase& db, int fromVersion) {
    for (int version = fromVersion; version < kSchemaVersion; ++version) {
        for (const QString& statement : migrations()[std::size_t(version)]) {
            if (SqlResult error = exec(db, statement))
                return error;
        }
    }
    return setVersion(db, kSchemaVersion);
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

// Empty when this program can add rows to the layout.
QString layoutRefusal(const Layout& found) {
    if (found.kind == Layout::Foreign)
        return QStringLiteral("Datenbank eines anderen Programms");
    if (found.kind == Layout::Ours && found.version > kSchemaVersion)
        return QStringLiteral("%1 hat Version %2, dieses Programm kennt Version %3")
            .arg(found.onServer ? QStringLiteral("Datenbank") : QStringLiteral("Datei"))
            .arg(found.version)
            .arg(kSchemaVersion);
    return {};
}

// PostgreSQL has no lock on a database that is not there yet: stations that
// find no tables and create them at once would collide. The lock ends with the
// transaction.
SqlResult lockLayout(const QSqlDatabase& db) {
    QSqlQuery query(db);
    query.prepare(QStringLiteral("SELECT pg_advisory_xact_lock(:key)"));
    query.bindValue(QStringLiteral(":key"), kLayoutLock);
    return exec(query);
}

// Runs in the write transaction, so no other process changes the layout in
// between: makes the tables of a new file, migrates an older one and writes to
// a current one, so a file that takes no writes shows before any handset is
// touched.
SqlResult prepareLayout(const QSqlDatabase& db, Layout& found) {
    if (SqlResult error = isSqlite(db) ? std::nullopt : lockLayout(db))
        return error;
    if (SqlResult error = readLayout(db, found))
        return error;
    if (found.kind == Layout::Empty)
        return createLayout(db);
    if (!layoutRefusal(found).isEmpty())
        return std::nullopt;
    if (found.version < kSchemaVersion)
        return migrate(db, found.version);
    return setVersion(db, kSchemaVersion);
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

// A row whose id is stored already is skipped, not an error: on PostgreSQL an
// error would spoil the rest of the transaction. Both databases take the same
// ON CONFLICT clause.
SqlResult insert(const QSqlDatabase& db, const Row& row, int& added) {
    QSqlQuery query(db);
    query.prepare(
        QStringLiteral("INSERT INTO production (id, time_utc, host, user_name, program, command, "
                       "port, device, adapter_serial, identity_before, identity_after, file_name, "
                       "file_sha256, record_sent, outcome, exit_status, duration_ms) VALUES (:id, "
                       ":time, :host, :user, :program, :command, :port, :device, :adapterSerial, "
                       ":identityBefore, :identityAfter, :file, :fileSha256, :recordSent, "
                       ":outcome, :status, :durationMs) ON CONFLICT (id) DO NOTHING"));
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
    if (SqlResult error = exec(query))
        return error;
    added += query.numRowsAffected() > 0 ? 1 : 0;
    return std::nullopt;
}

SqlResult selectIds(const QSqlDatabase& db, QSet<QString>& ids) {
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral("SELECT id FROM production")))
        return query.lastError();
    ids.clear();
    while (query.next())
        ids.insert(query.value(0).toString());
    return query.lastError().isValid() ? std::optional(query.lastError()) : std::nullopt;
}

Row rowOf(const QSqlQuery& query) {
    Row row;
    row.id = query.value(0).toString();
    row.time = timeFromText(query.value(1).toString());
    row.host = query.value(2).toString();
    row.user = query.value(3).toString();
    row.program = query.value(4).toString();
    row.command = query.value(5).toString();
    row.port = query.value(6).toInt();
    row.device = query.value(7).toString();
    row.adapterSerial = query.value(8).toString();
    row.identityBefore = query.value(9).toString();
    row.identityAfter = query.value(10).toString();
    row.file = query.value(11).toString();
    row.fileSha256 = query.value(12).toString();
    row.recordSent = query.value(13).toString();
    row.outcome = query.value(14).toString();
    row.status = query.value(15).toInt();
    row.durationMs = query.value(16).toLongLong();
    return row;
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

SqlResult select(const QSqlDatabase& db, const RowFilter& filter, QList<Row>& rows) {
    QStringList conditions;
    if (!filter.serial.isEmpty())
        conditions += QStringLiteral("(UPPER(identity_before) LIKE :before ESCAPE '\\' "
                                     "OR UPPER(identity_after) LIKE :after ESCAPE '\\')");
    if (filter.since)
        conditions += QStringLiteral("time_utc >= :since");
    QString statement = QStringLiteral(
        "SELECT id, time_utc, host, user_name, program, command, port, device, adapter_serial, "
        "identity_before, identity_after, file_name, file_sha256, record_sent, outcome, "
        "exit_status, duration_ms FROM production");
    if (!conditions.isEmpty())
        statement += QStringLiteral(" WHERE ") + conditions.join(QStringLiteral(" AND "));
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
    if (SqlResult error = exec(query))
        return error;
    rows.clear();
    while (query.next())
        rows += rowOf(query);
    return query.lastError().isValid() ? std::optional(query.lastError()) : std::nullopt;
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

OpenedRecord ProductionRecord::open(const Location& location, Access) {
    std::unique_ptr<ProductionRecord> record(new ProductionRecord(location));
    if (QString refusal = record->connect(); !refusal.isEmpty())
        return {nullptr, refusal};
    return {std::move(record), QString()};
}

ProductionRecord::ProductionRecord(const Location& location)
    : location_(location),
      path_(location.kind == Location::Kind::File ? QFileInfo(location.path).absoluteFilePath()
                                                  : location.display()),
      connectionName_(nextConnectionName()) {}

ProductionRecord::~ProductionRecord() {
    database().close();
    QSqlDatabase::removeDatabase(connectionName_);
}

QSqlDatabase ProductionRecord::database() const {
    return QSqlDatabase::database(connectionName_, false);
}

QString ProductionRecord::message(const QString& pattern, const QString& reason) const {
    return pattern.arg(path_, reason);
}

QString ProductionRecord::connect() const {
    return location_.kind == Location::Kind::File ? connectFile() : connectServer();
}

QString ProductionRecord::connectFile() const {
    if (QFileInfo(path_).isDir())
        return message(kNotOpened, QStringLiteral("ist ein Verzeichnis"));

    QSqlDatabase db = QSqlDatabase::addDatabase(kSqlite, connectionName_);
    if (!db.isValid())
        return message(kNotOpened,
                       QStringLiteral("SQLite-Treiber für Qt fehlt (libqt6sql6-sqlite)"));
    db.setDatabaseName(path_);
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(kBusyTimeout.count()));
    if (!db.open())
        return message(kNotOpened, reason(db, db.lastError()));
    return prepare();
}

// libpq takes the password from PGPASSWORD or ~/.pgpass itself, so none is
// ever set here.
QString ProductionRecord::connectServer() const {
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
    return prepare();
}

QString ProductionRecord::prepare() const {
    QSqlDatabase db = database();
    // Another program's record and a newer layout are left as they are, not
    // even switched to WAL.
    Layout found;
    found.onServer = !isSqlite(db);
    if (SqlResult error = withRetry(db, [&db, &found] { return readLayout(db, found); }))
        return message(kNotOpened, reason(db, *error));
    if (QString refusal = layoutRefusal(found); !refusal.isEmpty())
        return message(kNotOpened, refusal);
    if (SqlResult error = isSqlite(db) ? applySqliteSettings(db) : std::nullopt)
        return message(kNotOpened, reason(db, *error));
    if (SqlResult error =
            inWriteTransaction(db, [&db, &found] { return prepareLayout(db, found); }))
        return message(kNotOpened, reason(db, *error));
    if (QString refusal = layoutRefusal(found); !refusal.isEmpty())
        return message(kNotOpened, refusal);
    return {};
}

QString ProductionRecord::add(const Row& row) const {
    const QString notAdded =
        QStringLiteral("Zeile nicht ins Produktionsprotokoll \"%1\" geschrieben: %2");
    if (row.id.isEmpty())
        return message(notAdded, QStringLiteral("Zeile ohne Kennung"));
    if (!row.time.isValid())
        return message(notAdded, QStringLiteral("Zeile ohne Zeit"));
    QSqlDatabase db = database();
    int added = 0;
    if (const SqlResult error =
            inWriteTransaction(db, [&db, &row, &added] { return insert(db, row, added); }))
        return message(notAdded, reason(db, *error));
    if (added == 0)
        return message(notAdded, QStringLiteral("Kennung %1 schon eingetragen").arg(row.id));
    return {};
}

ReadRows ProductionRecord::rows(const RowFilter& filter) const {
    const QSqlDatabase db = database();
    ReadRows read;
    if (SqlResult error =
            withRetry(db, [&db, &filter, &read] { return select(db, filter, read.rows); }))
        return {{},
                message(QStringLiteral("Produktionsprotokoll \"%1\" nicht gelesen: %2"),
                        reason(db, *error))};
    return read;
}

CopiedRows ProductionRecord::copyMissingTo(const ProductionRecord& target) const {
    const ReadRows source = rows();
    if (!source.problem.isEmpty())
        return {0, source.problem};
    QSqlDatabase db = target.database();
    QSet<QString> known;
    if (SqlResult error = withRetry(db, [&db, &known] { return selectIds(db, known); }))
        return {0, target.message(QStringLiteral("Produktionsprotokoll \"%1\" nicht gelesen: %2"),
                                  reason(db, *error))};
    // Rows another copy adds meanwhile are skipped by the insert itself.
    int added = 0;
    const SqlResult error = inWriteTransaction(db, [&] {
        added = 0;
        for (const Row& row : source.rows) {
            if (known.contains(row.id))
                continue;
            if (SqlResult failed = insert(db, row, added))
                return failed;
        }
        return SqlResult();
    });
    if (error)
        return {0, target.message(
                       QStringLiteral("Zeilen nicht ins Produktionsprotokoll \"%1\" kopiert: %2"),
                       reason(db, *error))};
    return {added, QString()};
}

} // namespace record
