#include "engine/record/ProductionRecord.h"

#include "engine/record/LoadedLibrary.h"
#include "engine/record/RecordRows.h"
#include "engine/record/RecordSql.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QStandardPaths>
#include <QVariant>

#include <atomic>
#include <chrono>
#include <utility>

namespace record {
using namespace detail;
namespace {

using namespace std::chrono_literals;

constexpr auto kBusyTimeout = 5000ms;
const QString kPostgres = QStringLiteral("QPSQL");
// libpq waits this long for a server before it gives up; a station whose
// server is away must not hold up the line for long.
constexpr auto kServerTimeout = 5s;
// Once connected, no statement may run longer than this (a copy's batch is
// far quicker), and a server that is gone from the network is noticed by
// TCP keep-alive within about half a minute instead of the system's two
// hours. The server compiles no statement to machine code (JIT): the
// record's statements each read a day or a page, and compiling one took
// ten times as long as running it.
constexpr auto kStatementTimeout = 30s;
constexpr auto kKeepAliveIdle = 10s;
constexpr auto kKeepAliveInterval = 5s;
constexpr int kKeepAliveCount = 3;

// libpq's PQsocket(), taken from the libpq that the QPSQL driver plugin has
// loaded: linking libpq itself would load it, and Kerberos, LDAP and TLS with
// it, at every start, although most stations never use a server. Resolved
// once; null when no libpq is loaded.
using SocketOfConnection = int (*)(const void* connection);

SocketOfConnection socketOfConnection() {
    static const SocketOfConnection resolved = [] {
        SocketOfConnection found = nullptr;
        LoadedLibrary("libpq.so.5").find("PQsocket", found);
        return found;
    }();
    return resolved;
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

OpenedRecord ProductionRecord::open(const QString& path, Access access, const Notice& notice) {
    const ParsedLocation parsed = parseLocation(path);
    if (!parsed.location)
        return {nullptr, parsed.refusal};
    return open(*parsed.location, access, notice);
}

OpenedRecord ProductionRecord::open(const Location& location, Access access, const Notice& notice) {
    std::unique_ptr<ProductionRecord> record(new ProductionRecord(location, access, notice));
    if (QString refusal = record->connect(); !refusal.isEmpty())
        return {nullptr, refusal};
    return {std::move(record), QString()};
}

OpenedRecord ProductionRecord::upgrade(const Location& location, const Notice& notice) {
    std::unique_ptr<ProductionRecord> record(new ProductionRecord(location, Access::Write, notice));
    QString refusal = record->location_.kind == Location::Kind::File ? record->connect()
                                                                     : record->connectServer();
    if (refusal.isEmpty() && record->location_.kind == Location::Kind::Server)
        refusal = record->createOrMigrate();
    if (!refusal.isEmpty())
        return {nullptr, refusal};
    return {std::move(record), QString()};
}

ProductionRecord::ProductionRecord(const Location& location, Access access, Notice notice)
    : location_(location), access_(access),
      path_(location.kind == Location::Kind::File ? QFileInfo(location.path).absoluteFilePath()
                                                  : location.display()),
      connectionName_(nextConnectionName()), notice_(std::move(notice)) {}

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

int ProductionRecord::socket() const {
    const QSqlDriver* driver = database().driver();
    const QVariant handle = driver ? driver->handle() : QVariant();
    // QPSQL's handle holds the PGconn*.
    if (!handle.isValid() || driver->dbmsType() != QSqlDriver::PostgreSQL)
        return -1;
    const SocketOfConnection socketOf = socketOfConnection();
    return socketOf ? socketOf(*static_cast<const void* const*>(handle.constData())) : -1;
}

QString ProductionRecord::message(const QString& pattern, const QString& reason) const {
    return pattern.arg(path_, reason);
}

QString ProductionRecord::connect() {
    const QString refusal =
        location_.kind == Location::Kind::File ? connectFile() : connectServer();
    if (!refusal.isEmpty())
        return refusal;
    const QString prepared = prepare();
    if (prepared.isEmpty() || access_ != Access::Read || !interruptedWrite())
        return prepared;
    return recoverInterruptedWrite();
}

// A writer killed while it changed the file (the switch between WAL and a
// rollback journal) leaves a journal that must be rolled back before the file
// can be read, and a read-only connection cannot do that.
bool ProductionRecord::interruptedWrite() const {
    return location_.kind == Location::Kind::File &&
           QFileInfo(path_ + QStringLiteral("-journal")).size() > 0;
}

// A reader that may write the file lets SQLite roll the interrupted write
// back, which restores what was committed and adds nothing; one that may not
// is told who will.
QString ProductionRecord::recoverInterruptedWrite() {
    const QFileInfo file(path_);
    if (!file.isWritable() || !QFileInfo(file.absolutePath()).isWritable())
        return message(kNotOpened,
                       QStringLiteral("ein Schreibvorgang wurde unterbrochen; der nächste "
                                      "Schreiber (krn-pp, KRN_PP) stellt die Datei wieder her"));
    database().close();
    QSqlDatabase::removeDatabase(connectionName_);
    {
        const QString recovery = connectionName_ + QStringLiteral("-recovery");
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(kSqlite, recovery);
            db.setDatabaseName(path_);
            if (db.open())
                exec(db, QStringLiteral("SELECT count(*) FROM sqlite_master"));
        }
        QSqlDatabase::removeDatabase(recovery);
    }
    const QString refusal = connectFile();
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
    db.setConnectOptions(
        QStringLiteral("connect_timeout=%1;application_name=%2;keepalives=1;"
                       "keepalives_idle=%3;keepalives_interval=%4;keepalives_count=%5;"
                       "options='-c statement_timeout=%6 -c jit=off'")
            .arg(kServerTimeout.count())
            .arg(QCoreApplication::applicationName().isEmpty()
                     ? QStringLiteral("krn")
                     : QCoreApplication::applicationName())
            .arg(kKeepAliveIdle.count())
            .arg(kKeepAliveInterval.count())
            .arg(kKeepAliveCount)
            .arg(std::chrono::milliseconds(kStatementTimeout).count()));
    if (!db.open())
        return message(
            kNotOpened,
            QStringLiteral("Server nicht erreichbar (%1)").arg(serverReason(db.lastError())));
    return {};
}

QString ProductionRecord::writeRefusal() const {
    return access_ == Access::Read ? QStringLiteral("nur zum Lesen geöffnet") : QString();
}

QString ProductionRecord::add(const Row& row) const {
    return add(QList<Row>{row});
}

QString ProductionRecord::add(const QList<Row>& rows) const {
    if (const QString refusal = writeRefusal(); !refusal.isEmpty())
        return message(kNotAdded, refusal);
    for (const Row& row : rows) {
        if (row.id.isEmpty())
            return message(kNotAdded, QStringLiteral("Zeile ohne Kennung"));
        if (!row.time.isValid())
            return message(kNotAdded, QStringLiteral("Zeile ohne Zeit"));
    }
    if (rows.isEmpty())
        return {};
    QSqlDatabase db = database();
    // A row whose id is stored already takes the others back with it.
    QString storedId;
    if (const SqlResult error = inWriteTransaction(db, [&db, &rows, &storedId]() -> SqlResult {
            storedId.clear();
            if (SqlResult failed = holdRowOrder(db))
                return failed;
            for (const Row& row : rows) {
                int added = 0;
                if (SqlResult failed = insert(db, row, added))
                    return failed;
                if (added == 0) {
                    storedId = row.id;
                    return QSqlError(QStringLiteral("stored already"));
                }
            }
            return std::nullopt;
        })) {
        if (!storedId.isEmpty())
            return message(kNotAdded, QStringLiteral("Kennung %1 schon eingetragen").arg(storedId));
        return message(kNotAdded, reason(db, *error));
    }
    return {};
}

} // namespace record
