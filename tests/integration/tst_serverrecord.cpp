/*
 * Runs the production record against a live PostgreSQL server from PostgresServer and checks that
 * rows, layout, schema version, access rights, number ranges and copies behave as they do in a
 * SQLite file. Each test function gets a database of its own from freshDatabase or emptyDatabase
 * and opens ProductionRecord on it. RawConnection opens a separate Qt SQL connection to change or
 * inspect tables outside the record. initTestCase must run first: it starts the server and puts
 * its password into PGPASSWORD, which the server logins read. Several tests run stations as
 * threads, each with its own record, to exercise concurrent upgrades and number takes.
 */
#include "PostgresServer.h"
#include "RecordFixtures.h"

#include "engine/record/Location.h"
#include "engine/record/ProductionRecord.h"
#include "engine/record/Row.h"

#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <memory>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;
using record::ProductionRecord;
using record::Row;

namespace record {
// Lets QCOMPARE print a Row that differs; QTest finds this overload by argument-dependent lookup
// in namespace record. Only id, time, command, both identities, outcome and duration are printed,
// so two rows that differ only in other fields print alike.
char* toString(const Row& row) {
    return QTest::toString(u"Row(%1 %2 %3 %4 %5 %6 %7)"_s.arg(
        row.id, timeText(row.time), row.command, row.identityBefore, row.identityAfter, row.outcome,
        QString::number(row.durationMs)));
}
} // namespace record

namespace {

// Number of threads the concurrency tests run at once. Each thread opens its own record on the
// same location.
constexpr int kStations = 6;

// The layout of version 1, as servers of the first stations still have it.
const QStringList kVersion1Layout = {
    u"CREATE TABLE production (id TEXT PRIMARY KEY, time_utc TEXT NOT NULL, "
    "host TEXT NOT NULL, user_name TEXT NOT NULL, program TEXT NOT NULL, "
    "command TEXT NOT NULL, port INTEGER NOT NULL, device TEXT NOT NULL, "
    "adapter_serial TEXT NOT NULL, identity_before TEXT NOT NULL, "
    "identity_after TEXT NOT NULL, file_name TEXT NOT NULL, file_sha256 TEXT NOT NULL, "
    "record_sent TEXT NOT NULL, outcome TEXT NOT NULL, exit_status INTEGER NOT NULL, "
    "duration_ms BIGINT NOT NULL)"_s,
    u"CREATE TABLE schema_version (version INTEGER NOT NULL)"_s,
    u"INSERT INTO schema_version (version) VALUES (1)"_s,
};

// The shared row with every field set, under an id of its own.
Row fullRow(const QString& id) {
    // The leading :: picks the fixture's fullRow from RecordFixtures. Without it, the call would
    // resolve to this overload and recurse.
    Row row = ::fullRow();
    row.id = id;
    return row;
}

Row rowAt(const QString& time) {
    // A fresh UUID means rows added within one test never collide on the id column. Only the time
    // differs from the shared full row, and it is parsed from ISO text.
    Row row = fullRow(QUuid::createUuid().toString(QUuid::WithoutBraces));
    row.time = record::timeFromText(time);
    return row;
}

// On refusal this logs the refusal text and returns null. A following QVERIFY(record) then fails
// with the reason already in the log.
std::unique_ptr<ProductionRecord> openOrWarn(const record::Location& location) {
    record::OpenedRecord opened = ProductionRecord::open(location);
    if (!opened.record)
        qWarning().noquote() << opened.refusal;
    return std::move(opened.record);
}

// Logs any read problem but still returns whatever rows were read. A failed read therefore shows
// up as a row-count or row-list mismatch.
QList<Row> rowsOf(const ProductionRecord& record) {
    const ReadRuns read = readRuns(record);
    if (!read.problem.isEmpty())
        qWarning().noquote() << read.problem;
    return read.rows;
}

// The columns of a table as the driver reports them, in order.
QStringList columns(const QSqlDatabase& db, const QString& table) {
    // db.record reports the fields in table order. For a table the driver does not know, the
    // record is empty and so is the list.
    const QSqlRecord fields = db.record(table);
    QStringList names;
    for (int index = 0; index < fields.count(); ++index)
        names.append(fields.fieldName(index));
    return names;
}

// A connection of the test's own, for what the record never does itself.
class RawConnection {
public:
    // A fresh UUID name lets several raw connections stay open at once without replacing each
    // other. setUp configures the handle before it opens. An open failure is only logged; later
    // exec calls then return false and value returns an invalid QVariant.
    RawConnection(const QString& driver, const std::function<void(QSqlDatabase&)>& setUp)
        : name_(QUuid::createUuid().toString(QUuid::WithoutBraces)) {
        QSqlDatabase db = QSqlDatabase::addDatabase(driver, name_);
        setUp(db);
        if (!db.open())
            qWarning().noquote() << db.lastError().text();
    }
    // The connection is closed before removeDatabase drops the name. The temporary handle from
    // database() is gone by then.
    ~RawConnection() {
        QSqlDatabase::database(name_, false).close();
        QSqlDatabase::removeDatabase(name_);
    }
    // The false argument keeps Qt from opening the connection again if it is closed.
    QSqlDatabase db() const { return QSqlDatabase::database(name_, false); }
    QVariant value(const QString& statement) const {
        QSqlQuery query(db());
        // Yields an invalid QVariant both when the statement fails and when it returns no row.
        // Tests use isValid to tell a refused SELECT from a permitted one.
        return query.exec(statement) && query.next() ? query.value(0) : QVariant();
    }
    bool exec(const QString& statement) const {
        QSqlQuery query(db());
        return query.exec(statement);
    }

private:
    QString name_;
};

// As the location's account; the owner's unless another is given.
RawConnection onServer(const record::Location& location,
                       const QString& user = PostgresServer::user()) {
    // No password is set here, so the login takes it from PGPASSWORD. location and user are
    // captured by reference and used only while the constructor runs.
    return RawConnection(u"QPSQL"_s, [&location, &user](QSqlDatabase& db) {
        db.setHostName(location.host);
        db.setPort(location.port);
        db.setDatabaseName(location.database);
        db.setUserName(user);
    });
}

RawConnection onFile(const QString& path) {
    return RawConnection(u"QSQLITE"_s, [&path](QSqlDatabase& db) { db.setDatabaseName(path); });
}

} // namespace

// server_ lives from initTestCase to cleanupTestCase and is shared by every test function. dir_
// holds the SQLite files the tests open beside the server.
class ServerRecordTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<PostgresServer> server_;
    QTemporaryDir dir_;

    // A database of the test function's own with the record's layout, as a
    // station reaches it; without one the test cannot go on.
    record::Location freshDatabase(PostgresServer::Role role = PostgresServer::Role::Station) {
        // createDatabase gives an empty name on failure, and grantRole gives the role's account
        // its rights on the new database. qFatal ends the whole run, since no later step can work
        // without a database.
        const QString name = server_->createDatabase();
        if (name.isEmpty() || !server_->grantRole(role, name))
            qFatal("no database: %s", qPrintable(server_->problem()));
        // The location carries the role's account, so the record logs in with that role's rights
        // rather than the owner's.
        return server_->location(name, role);
    }

    // A database without any table, reached as its owner.
    record::Location emptyDatabase() {
        const QString name = server_->createEmptyDatabase();
        if (name.isEmpty())
            qFatal("no database: %s", qPrintable(server_->problem()));
        // location without a role gives the owner's account, which may create tables;
        // ProductionRecord::upgrade needs that.
        return server_->location(name);
    }

    // The display text the record uses as its path and inside its refusal texts.
    QString address(const record::Location& location) const { return location.display(); }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        server_ = std::make_unique<PostgresServer>();
        QVERIFY2(server_->problem().isEmpty(), qPrintable(server_->problem()));
        // Set once here so both the record and RawConnection can log in.
        // anUnusableServerIsNamedWithoutThePassword swaps it briefly and restores it.
        qputenv("PGPASSWORD", PostgresServer::password().toUtf8());
    }

    void cleanupTestCase() { QVERIFY(server_->stop()); }

    // Checks a full row and a row with empty host, empty file and zero duration, added and then
    // read back through a new connection.
    void aServerKeepsEveryFieldExactly() {
        const record::Location location = freshDatabase();
        const Row first = fullRow(u"3f1c2b9e-5d4a-4c1e-9a7b-0123456789ab"_s);
        Row empty = rowAt(u"2026-12-13T08:16:00.000Z"_s);
        empty.host.clear();
        empty.file.clear();
        empty.durationMs = 0;
        {
            const auto record = openOrWarn(location);
            QVERIFY(record);
            QCOMPARE(record->path(), address(location));
            QCOMPARE(record->add(first), QString());
            QCOMPARE(record->add(empty), QString());
        }
        const auto reopened = openOrWarn(location);
        QVERIFY(reopened);
        QCOMPARE(rowsOf(*reopened), (QList<Row>{first, empty}));
        // A filter on d000042 and the day 2026-12-13 finds both rows. A filter on an identity that
        // no row carries finds none.
        QCOMPARE(readRuns(*reopened, {u"d000042"_s, QDate(2026, 12, 13), {}}).rows.size(), 2);
        QCOMPARE(readRuns(*reopened, {u"KRN11B999999"_s, {}, {}}).rows, QList<Row>());
    }

    // The server numbers its rows in a column of its own where a file has
    // SQLite's rowid; every other column is the file's.
    void theServerHasTheLayoutAndVersionOfAFile() {
        const record::Location location = freshDatabase();
        const QString path = dir_.filePath(u"layout.sqlite"_s);
        // Opening creates the layout on each side, the server and the SQLite file at path.
        QVERIFY(openOrWarn(location));
        QVERIFY(openOrWarn(record::Location::file(path)));
        const RawConnection server = onServer(location);
        const RawConnection file = onFile(path);
        QCOMPARE(server.db().tables(QSql::Tables).size(), file.db().tables(QSql::Tables).size());
        for (const QString& table : file.db().tables(QSql::Tables)) {
            // On the server, the production table has one extra trailing column, seq. Every other
            // table must list exactly the file's columns in the same order.
            const QStringList expected = table == u"production"_s
                                             ? columns(file.db(), table) + QStringList{u"seq"_s}
                                             : columns(file.db(), table);
            QCOMPARE(columns(server.db(), table), expected);
        }
        QCOMPARE(server.value(u"SELECT version FROM schema_version"_s).toInt(),
                 record::kSchemaVersion);
        // A second version row would make SELECT version ambiguous, so exactly one row must exist.
        QCOMPARE(server.value(u"SELECT COUNT(*) FROM schema_version"_s).toInt(), 1);
    }

    void aRowIdIsStoredOnce() {
        const auto record = openOrWarn(freshDatabase());
        QVERIFY(record);
        const Row row = rowAt(u"2026-12-13T09:00:00.000Z"_s);
        QCOMPARE(record->add(row), QString());
        // Adding the same id again is refused, and the refusal text names that id.
        const QString refusal = record->add(row);
        QVERIFY2(refusal.contains(u"Kennung %1 schon eingetragen"_s.arg(row.id)),
                 qPrintable(refusal));
        QCOMPARE(rowsOf(*record).size(), 1);
        // The failed insert must not leave the connection in a broken
        // transaction.
        QCOMPARE(record->add(rowAt(u"2026-12-13T09:00:01.000Z"_s)), QString());
        QCOMPARE(rowsOf(*record).size(), 2);
    }

    void aNewerVersionIsRefused() {
        const record::Location location = freshDatabase();
        QVERIFY(openOrWarn(location));
        // The owner's raw connection sets the version one past what this program knows. The next
        // open must refuse and name both numbers.
        QVERIFY(onServer(location).exec(
            u"UPDATE schema_version SET version = %1"_s.arg(record::kSchemaVersion + 1)));
        const record::OpenedRecord opened = ProductionRecord::open(location);
        QVERIFY(!opened.record);
        QCOMPARE(opened.refusal,
                 u"Produktionsprotokoll \"%1\" nicht geöffnet: Datenbank hat Version %2, dieses "
                 "Programm kennt Version %3"_s.arg(address(location))
                     .arg(record::kSchemaVersion + 1)
                     .arg(record::kSchemaVersion));
    }

    // All kStations threads call upgrade on the same empty database at the same moment. Each then
    // adds one row.
    void upgradesThatRunAtOnceAllGetTheLayout() {
        const record::Location location = emptyDatabase();
        std::vector<QString> problems(kStations);
        std::vector<std::thread> stations;
        for (int station = 0; station < kStations; ++station) {
            stations.emplace_back([&location, &problems, station] {
                record::OpenedRecord opened = ProductionRecord::upgrade(location);
                // Each thread writes only its own element of problems, so no lock is needed. An
                // empty string means that thread both upgraded and added.
                problems[std::size_t(station)] =
                    opened.record ? opened.record->add(rowAt(u"2026-12-13T10:00:00.000Z"_s))
                                  : opened.refusal;
            });
        }
        for (std::thread& station : stations)
            station.join();
        for (const QString& problem : problems)
            QCOMPARE(problem, QString());
        const auto record = openOrWarn(location);
        QVERIFY(record);
        // One row per thread shows that no upgrade dropped or rebuilt a layout another thread had
        // already written to.
        QCOMPARE(rowsOf(*record).size(), kStations);
    }

    // Only the owner changes a server's layout; a station says how.
    void aStationLeavesAnOldLayoutToTheOwner_data() {
        QTest::addColumn<bool>("firstVersion");
        QTest::addColumn<QString>("reason");
        QTest::newRow("no layout") << false
                                   << u"Datenbank ohne Produktionsprotokoll, dieses Programm kennt "
                                      "Version 2"_s;
        QTest::newRow("version 1")
            << true << u"Datenbank hat Version 1, dieses Programm kennt Version 2"_s;
    }
    // A station opening an empty or version 1 database is refused with a text naming the reason
    // and the upgrade command. The owner's upgrade then succeeds.
    void aStationLeavesAnOldLayoutToTheOwner() {
        QFETCH(bool, firstVersion);
        QFETCH(QString, reason);
        const record::Location location = emptyDatabase();
        const RawConnection owner = onServer(location);
        if (firstVersion) {
            // The owner builds version 1 by hand and adds one row, so the upgrade has to carry an
            // existing row across.
            for (const QString& statement : kVersion1Layout)
                QVERIFY(owner.exec(statement));
            QVERIFY(owner.exec(u"INSERT INTO production VALUES ('alt', '2026-11-02T07:00:00.000Z', "
                               "'linie-1', 'anna', 'krn-pp', 'write', 1, '/dev/ttyUSB0', '', "
                               "'KRN11B000007', 'KRN11B000007', '', '', 'P:', 'Acknowledged', 0, "
                               "812)"_s));
        }
        const QStringList tablesBefore = owner.db().tables();
        const record::OpenedRecord opened = ProductionRecord::open(location);
        QVERIFY(!opened.record);
        QCOMPARE(opened.refusal,
                 u"Produktionsprotokoll \"%1\" nicht geöffnet: %2: krn-pp records --upgrade "
                 "--record %1"_s.arg(address(location), reason));
        // The table list is unchanged, which shows that the refused open created and altered
        // nothing.
        QCOMPARE(owner.db().tables(), tablesBefore);

        const record::OpenedRecord upgraded = ProductionRecord::upgrade(location);
        QVERIFY2(upgraded.record, qPrintable(upgraded.refusal));
        const auto station = openOrWarn(location);
        QVERIFY(station);
        // The old row survives the upgrade: 1 row for version 1, and 0 rows when the database had
        // no layout.
        QCOMPARE(rowsOf(*station).size(), firstVersion ? 1 : 0);
        QCOMPARE(owner.value(u"SELECT version FROM schema_version"_s).toInt(),
                 record::kSchemaVersion);
    }

    // The rights the README gives a station: it adds and reads, and the
    // server refuses it anything else.
    void aStationMayOnlyAddAndRead() {
        const record::Location location = freshDatabase();
        const auto station = openOrWarn(location);
        QVERIFY(station);
        const Row row = rowAt(u"2026-12-13T09:00:00.000Z"_s);
        QCOMPARE(station->add(row), QString());
        QCOMPARE(station->setRange({u'B', 100, 199}), QString());
        // The first take from range B 100–199 is number 100, padded to six digits after the prefix
        // and range letter.
        QCOMPARE(station->takeNextNumber(u'B', row.id).identity, u"KRN11B000100"_s);
        QCOMPARE(station->spoilNumber(u"KRN11B000100"_s, u"Gehäuse gebrochen"_s), QString());

        // Logs in as the station's own account, bypassing the record, so each statement meets the
        // server's own rights.
        const RawConnection raw = onServer(location, location.user);
        for (const QString& statement :
             {u"UPDATE production SET outcome = 'Verified'"_s, u"DELETE FROM production"_s,
              u"UPDATE schema_version SET version = 1"_s, u"DELETE FROM numbers_taken"_s,
              u"DELETE FROM number_ranges"_s, u"UPDATE numbers_spoiled SET reason = ''"_s,
              u"DELETE FROM copy_marks"_s, u"DROP TABLE production"_s,
              u"CREATE TABLE eigene (x TEXT)"_s, u"ALTER TABLE production ADD COLUMN x TEXT"_s})
            QVERIFY2(!raw.exec(statement), qPrintable(statement));
        // The row is unchanged, so none of the refused statements took effect.
        QCOMPARE(rowsOf(*station), QList<Row>{row});
    }

    void theQualityOfficeReadsButNeverWrites() {
        const record::Location stationSide = freshDatabase();
        const auto station = openOrWarn(stationSide);
        QVERIFY(station);
        const Row row = rowAt(u"2026-12-13T09:00:00.000Z"_s);
        QCOMPARE(station->add(row), QString());
        // A Reader grant on the station's database; the location then carries the reader's
        // account.
        QVERIFY(server_->grantRole(PostgresServer::Role::Reader, stationSide.database));
        const record::Location location =
            server_->location(stationSide.database, PostgresServer::Role::Reader);

        // A plain open asks for write access. For the reader it is refused, and the refusal names
        // the production table.
        const record::OpenedRecord writer = ProductionRecord::open(location);
        QVERIFY(!writer.record);
        QCOMPARE(writer.refusal, u"Produktionsprotokoll \"%1\" nicht geöffnet: keine Berechtigung "
                                 "zum Schreiben (production)"_s.arg(address(location)));
        // Access::Read opens the same database for the reader without a refusal.
        const record::OpenedRecord reader = ProductionRecord::open(location, record::Access::Read);
        QVERIFY2(reader.record, qPrintable(reader.refusal));
        QCOMPARE(rowsOf(*reader.record), QList<Row>{row});
        QVERIFY(onServer(location, location.user)
                    .value(u"SELECT COUNT(*) FROM production"_s)
                    .isValid());
        // The reader may SELECT but not INSERT, shown here on copy_marks.
        QVERIFY(!onServer(location, location.user)
                     .exec(u"INSERT INTO copy_marks VALUES ('x', 1, '')"_s));

        const auto file = openOrWarn(record::Location::file(dir_.filePath(u"qs.sqlite"_s)));
        QVERIFY(file);
        // A read-only server record can still serve as the source of a copy into a local file. Its
        // one row arrives there.
        const record::CopiedRows copied = reader.record->copyMissingTo(*file);
        QCOMPARE(copied.problem, QString());
        QCOMPARE(copied.added, 1);
        QCOMPARE(rowsOf(*file), QList<Row>{row});
    }

    void stationsTakingNumbersAtOnceNeverShareOne() {
        const record::Location location = freshDatabase();
        {
            const auto record = openOrWarn(location);
            QVERIFY(record);
            QCOMPARE(record->setRange({u'M', 500, 599}), QString());
        }
        constexpr int kTakesPerStation = 25;
        std::vector<QStringList> identities(kStations);
        std::vector<QStringList> problems(kStations);
        std::vector<std::thread> stations;
        for (int station = 0; station < kStations; ++station) {
            stations.emplace_back([&, station] {
                const auto record = openOrWarn(location);
                // The record && test ends the loop at once if the open failed. The missing takes
                // then show up in the counts below.
                for (int take = 0; record && take < kTakesPerStation; ++take) {
                    const record::TakenNumber taken = record->takeNextNumber(
                        u'M', QUuid::createUuid().toString(QUuid::WithoutBraces));
                    if (taken.problem.isEmpty())
                        identities[std::size_t(station)] += taken.identity;
                    else
                        problems[std::size_t(station)] += taken.problem;
                }
            });
        }
        for (std::thread& station : stations)
            station.join();
        QStringList given;
        QStringList refused;
        for (int station = 0; station < kStations; ++station) {
            given += identities[std::size_t(station)];
            refused += problems[std::size_t(station)];
        }
        QSet<QString> expected;
        for (int number = 500; number <= 599; ++number)
            expected.insert(u"KRN11M%1"_s.arg(number, 6, 10, QLatin1Char('0')));
        // 100 numbers in the list and a set equal to all 100 means no number was given twice.
        QCOMPARE(given.size(), 100);
        QCOMPARE(QSet<QString>(given.cbegin(), given.cend()), expected);
        // 6 threads × 25 takes = 150 takes, and 150 − 100 = 50 refusals, each with the
        // exhausted-range text.
        QCOMPARE(refused.size(), kStations * kTakesPerStation - 100);
        for (const QString& problem : refused)
            QCOMPARE(problem, u"Nummernbereich KRN11M 000500–000599 ist aufgebraucht"_s);
    }

    // What the server lost after a copy is not copied again: the second copy
    // starts where the first stopped.
    void aSecondCopyReadsOnlyWhatIsNew() {
        const record::Location location = freshDatabase();
        const auto station = openOrWarn(record::Location::file(dir_.filePath(u"neu.sqlite"_s)));
        const auto server = openOrWarn(location);
        QVERIFY(station && server);
        for (const QString& time : {u"2026-12-13T08:00:00.000Z"_s, u"2026-12-13T08:01:00.000Z"_s})
            QCOMPARE(station->add(rowAt(time)), QString());
        // Two rows copied. The owner then empties production, and a third row is added on the
        // station.
        QCOMPARE(station->copyMissingTo(*server).added, 2);
        QVERIFY(onServer(location).exec(u"DELETE FROM production"_s));
        const Row later = rowAt(u"2026-12-13T08:02:00.000Z"_s);
        QCOMPARE(station->add(later), QString());

        const record::CopiedRows copied = station->copyMissingTo(*server);
        QCOMPARE(copied.problem, QString());
        // Only the third row is copied. The two rows deleted from the server are not sent again.
        QCOMPARE(copied.added, 1);
        QCOMPARE(rowsOf(*server), QList<Row>{later});
    }

    void anUnusableServerIsNamedWithoutThePassword_data() {
        QTest::addColumn<QString>("database");
        QTest::addColumn<QByteArray>("password");
        QTest::addColumn<bool>("stopped");
        QTest::addColumn<QString>("reason");
        // Three failures: a wrong password, a database that does not exist, and a stopped server.
        // Each has a text the refusal must contain.
        QTest::newRow("wrong password") << u"postgres"_s << QByteArray("Falsch-Geheim-77") << false
                                        << u"password authentication failed"_s;
        QTest::newRow("no such database") << u"keine_linie"_s << PostgresServer::password().toUtf8()
                                          << false << u"does not exist"_s;
        QTest::newRow("server stopped") << u"postgres"_s << PostgresServer::password().toUtf8()
                                        << true << u"Server nicht erreichbar"_s;
    }

    void anUnusableServerIsNamedWithoutThePassword() {
        QFETCH(QString, database);
        QFETCH(QByteArray, password);
        QFETCH(bool, stopped);
        QFETCH(QString, reason);
        if (stopped)
            QVERIFY(server_->stop());
        // The password is swapped only around the open and restored right after. start runs before
        // any check, because a failing QVERIFY returns early and would otherwise leave later tests
        // without a server.
        qputenv("PGPASSWORD", password);
        const record::OpenedRecord opened = ProductionRecord::open(server_->location(database));
        qputenv("PGPASSWORD", PostgresServer::password().toUtf8());
        QVERIFY(server_->start());
        QVERIFY(!opened.record);
        // The refusal starts with the database's address.
        QVERIFY2(opened.refusal.startsWith(u"Produktionsprotokoll \"%1\" nicht geöffnet: "_s.arg(
                     server_->address(database))),
                 qPrintable(opened.refusal));
        QVERIFY2(opened.refusal.contains(reason), qPrintable(opened.refusal));
        // The refusal never repeats the password that was used.
        QVERIFY(!opened.refusal.contains(QString::fromUtf8(password)));
    }

    void aCopyAddsWhatTheServerLacksOnce() {
        const record::Location location = freshDatabase();
        const auto station = openOrWarn(record::Location::file(dir_.filePath(u"s.sqlite"_s)));
        const auto server = openOrWarn(location);
        QVERIFY(station && server);
        QList<Row> rows;
        for (const QString& time : {u"2026-12-13T08:00:00.000Z"_s, u"2026-12-13T08:01:00.000Z"_s,
                                    u"2026-12-13T08:02:00.000Z"_s}) {
            rows.append(rowAt(time));
            QCOMPARE(station->add(rows.last()), QString());
        }
        // One row made it to the server when it was written, one of another
        // station is there too.
        QCOMPARE(server->add(rows.at(1)), QString());
        const Row other = rowAt(u"2026-12-13T07:00:00.000Z"_s);
        QCOMPARE(server->add(other), QString());

        const record::CopiedRows first = station->copyMissingTo(*server);
        QCOMPARE(first.problem, QString());
        // The first copy adds the 2 missing rows. The second adds none, so a repeated copy never
        // duplicates.
        QCOMPARE(first.added, 2);
        const record::CopiedRows second = station->copyMissingTo(*server);
        QCOMPARE(second.problem, QString());
        QCOMPARE(second.added, 0);
        // The other station's row, whose time 07:00 is the earliest, is listed before the three
        // station rows.
        QCOMPARE(rowsOf(*server), (QList<Row>{other} + rows));
    }
};

// No widgets are needed, so a GUI-less application runs the tests.
QTEST_GUILESS_MAIN(ServerRecordTest)
#include "tst_serverrecord.moc"
