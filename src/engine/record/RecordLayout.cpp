#include "engine/record/ProductionRecord.h"

#include "engine/record/RecordSql.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStringList>
#include <QUuid>
#include <QVariant>

#include <functional>
#include <utility>

// The record's tables: made as the first version and migrated from there,
// their version read, and what a connection may do with them.
namespace record {
using namespace detail;
namespace {

const QString kRowsTable = QStringLiteral("production");
const QString kVersionTable = QStringLiteral("schema_version");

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

// What the readers answer from, kept by the database as rows are added:
// the runs of any range of time in order and their figures without reading
// the table, a handset's rows by its identity, the failed runs of a day.
// Indexes change no row and no column, so they need no new layout version:
// an older program still writes a record that has them.
struct ReaderIndex {
    const char* name;
    const char* definition;
};

constexpr ReaderIndex kReaderIndexes[] = {
    {"production_runs", "(time_utc, id, begun, begun_id, exit_status, outcome, identity_after, "
                        "identity_before)"},
    {"production_after", "(identity_after, begun, exit_status, time_utc)"},
    {"production_before", "(identity_before, identity_after, begun, exit_status, time_utc)"},
    {"production_failed", "(exit_status, time_utc, begun) WHERE begun = 0 AND exit_status <> 0"},
};

// Leads production_runs, which serves every query it served.
const QString kSupersededIndex = QStringLiteral("production_time");

SqlResult indexNames(const QSqlDatabase& db, QStringList& names) {
    QSqlQuery query(db);
    if (!query.exec(isSqlite(db) ? QStringLiteral("SELECT name FROM sqlite_master WHERE type = "
                                                  "'index' AND tbl_name = 'production'")
                                 : QStringLiteral("SELECT indexname FROM pg_indexes WHERE "
                                                  "schemaname = current_schema() AND tablename = "
                                                  "'production'")))
        return query.lastError();
    names.clear();
    while (query.next())
        names.append(query.value(0).toString());
    return readError(query);
}

SqlResult missingReaderIndexes(const QSqlDatabase& db, QList<const ReaderIndex*>& missing) {
    QStringList present;
    if (SqlResult error = indexNames(db, present))
        return error;
    missing.clear();
    for (const ReaderIndex& index : kReaderIndexes) {
        if (!present.contains(QLatin1String(index.name)))
            missing.append(&index);
    }
    return std::nullopt;
}

SqlResult holdsRows(const QSqlDatabase& db, bool& any) {
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("SELECT 1 FROM production LIMIT 1")))
        return query.lastError();
    any = query.next();
    return readError(query);
}

// A server cuts any statement after its time-out, but an index over a
// large record takes longer to build.
SqlResult buildReaderIndexes(const QSqlDatabase& db, const QList<const ReaderIndex*>& missing) {
    if (!isSqlite(db)) {
        if (SqlResult error = exec(db, QStringLiteral("SET LOCAL statement_timeout = 0")))
            return error;
    }
    for (const ReaderIndex* index : missing) {
        if (SqlResult error =
                exec(db, QStringLiteral("CREATE INDEX %1 ON production %2")
                             .arg(QLatin1String(index->name), QLatin1String(index->definition))))
            return error;
    }
    return exec(db, QStringLiteral("DROP INDEX IF EXISTS %1").arg(kSupersededIndex));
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

// SQLite's list of tables by a query of its own: QSqlDatabase::tables() says
// "none" for a file it could not read, which would read as an empty record.
SqlResult tableNames(const QSqlDatabase& db, QStringList& tables) {
    if (!isSqlite(db)) {
        tables = db.tables();
        return std::nullopt;
    }
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table'")))
        return query.lastError();
    tables.clear();
    while (query.next())
        tables.append(query.value(0).toString());
    return readError(query);
}

SqlResult readLayout(const QSqlDatabase& db, Layout& found) {
    QStringList tables;
    if (SqlResult error = tableNames(db, tables))
        return error;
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

// Makes the first layout or migrates an older one to this version.
SqlResult bringLayoutUpToDate(const QSqlDatabase& db, Layout& found, bool& changed) {
    if (found.kind == Layout::Ours && found.version == kSchemaVersion)
        return std::nullopt;
    changed = true;
    if (found.kind == Layout::Empty) {
        if (SqlResult error = execAll(db, firstLayout(db)))
            return error;
        found.version = 1;
    }
    return migrate(db, found.version);
}

// `aboutToIndex` hears before indexes are built over rows already there,
// which takes a while on a large record.
SqlResult addMissingIndexes(const QSqlDatabase& db, bool& changed,
                            const std::function<void()>& aboutToIndex) {
    QList<const ReaderIndex*> missing;
    if (SqlResult error = missingReaderIndexes(db, missing))
        return error;
    if (missing.isEmpty())
        return std::nullopt;
    changed = true;
    bool anyRows = false;
    if (SqlResult error = holdsRows(db, anyRows))
        return error;
    if (anyRows && aboutToIndex)
        aboutToIndex();
    return buildReaderIndexes(db, missing);
}

// Runs in a write transaction, so no other process changes the layout in
// between. `changed` tells whether there was anything to write.
SqlResult prepareLayout(const QSqlDatabase& db, Layout& found, bool& changed,
                        const std::function<void()>& aboutToIndex) {
    changed = false;
    if (SqlResult error = isSqlite(db)
                              ? std::nullopt
                              : takeLock(db, QStringLiteral("pg_advisory_xact_lock"), kLayoutLock))
        return error;
    if (SqlResult error = readLayout(db, found))
        return error;
    if (!layoutRefusal(found).isEmpty())
        return std::nullopt;
    if (SqlResult error = bringLayoutUpToDate(db, found, changed))
        return error;
    return addMissingIndexes(db, changed, aboutToIndex);
}

} // namespace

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
    bool told = false;
    const auto aboutToIndex = [this, &told] {
        if (notice_ && !std::exchange(told, true))
            notice_(QStringLiteral("Produktionsprotokoll \"%1\": Indizes für die Auswertung werden "
                                   "angelegt; bei einem großen Protokoll dauert das eine Weile")
                        .arg(path_));
    };
    const SqlResult error = withRetry(db, [&db, &found, &aboutToIndex]() -> SqlResult {
        if (SqlResult failed = begin(db))
            return failed;
        bool changed = false;
        SqlResult failed = prepareLayout(db, found, changed, aboutToIndex);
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

} // namespace record
