#include "PostgresServer.h"
#include "RecordFixtures.h"

#include "record/Location.h"
#include "record/ProductionRecord.h"
#include "record/Row.h"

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
char* toString(const Row& row) {
    return QTest::toString(u"Row(%1 %2 %3 %4 %5 %6 %7)"_s.arg(
        row.id, timeText(row.time), row.command, row.identityBefore, row.identityAfter, row.outcome,
        QString::number(row.durationMs)));
}
} // namespace record

namespace {

constexpr int kStations = 6;

// The shared row with every field set, under an id of its own.
Row fullRow(const QString& id) {
    Row row = ::fullRow();
    row.id = id;
    return row;
}

Row rowAt(const QString& time) {
    Row row = fullRow(QUuid::createUuid().toString(QUuid::WithoutBraces));
    row.time = record::timeFromText(time);
    return row;
}

std::unique_ptr<ProductionRecord> openOrWarn(const record::Location& location) {
    record::OpenedRecord opened = ProductionRecord::open(location);
    if (!opened.record)
        qWarning().noquote() << opened.refusal;
    return std::move(opened.record);
}

QList<Row> rowsOf(const ProductionRecord& record) {
    const record::ReadRows read = record.rows();
    if (!read.problem.isEmpty())
        qWarning().noquote() << read.problem;
    return read.rows;
}

// The columns of a table as the driver reports them, in order.
QStringList columns(const QSqlDatabase& db, const QString& table) {
    const QSqlRecord fields = db.record(table);
    QStringList names;
    for (int index = 0; index < fields.count(); ++index)
        names.append(fields.fieldName(index));
    return names;
}

// A connection of the test's own, for what the record never does itself.
class RawConnection {
public:
    RawConnection(const QString& driver, const std::function<void(QSqlDatabase&)>& setUp)
        : name_(QUuid::createUuid().toString(QUuid::WithoutBraces)) {
        QSqlDatabase db = QSqlDatabase::addDatabase(driver, name_);
        setUp(db);
        if (!db.open())
            qWarning().noquote() << db.lastError().text();
    }
    ~RawConnection() {
        QSqlDatabase::database(name_, false).close();
        QSqlDatabase::removeDatabase(name_);
    }
    QSqlDatabase db() const { return QSqlDatabase::database(name_, false); }
    QVariant value(const QString& statement) const {
        QSqlQuery query(db());
        return query.exec(statement) && query.next() ? query.value(0) : QVariant();
    }
    bool exec(const QString& statement) const {
        QSqlQuery query(db());
        return query.exec(statement);
    }

private:
    QString name_;
};

RawConnection onServer(const record::Location& location) {
    return RawConnection(u"QPSQL"_s, [&location](QSqlDatabase& db) {
        db.setHostName(location.host);
        db.setPort(location.port);
        db.setDatabaseName(location.database);
        db.setUserName(location.user);
    });
}

RawConnection onFile(const QString& path) {
    return RawConnection(u"QSQLITE"_s, [&path](QSqlDatabase& db) { db.setDatabaseName(path); });
}

} // namespace

class ServerRecordTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<PostgresServer> server_;
    QTemporaryDir dir_;

    // A database of the test function's own; without one the test cannot go on.
    record::Location freshDatabase() {
        const QString name = server_->createDatabase();
        if (name.isEmpty())
            qFatal("no database: %s", qPrintable(server_->problem()));
        return server_->location(name);
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        server_ = std::make_unique<PostgresServer>();
        QVERIFY2(server_->problem().isEmpty(), qPrintable(server_->problem()));
        qputenv("PGPASSWORD", PostgresServer::password().toUtf8());
    }

    void cleanupTestCase() { QVERIFY(server_->stop()); }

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
            QCOMPARE(record->path(), server_->address(location.database));
            QCOMPARE(record->add(first), QString());
            QCOMPARE(record->add(empty), QString());
        }
        const auto reopened = openOrWarn(location);
        QVERIFY(reopened);
        QCOMPARE(rowsOf(*reopened), (QList<Row>{first, empty}));
        QCOMPARE(reopened->rows({u"d000042"_s, QDate(2026, 12, 13)}).rows.size(), 2);
        QCOMPARE(reopened->rows({u"KRN11B999999"_s, {}}).rows, QList<Row>());
    }

    void theServerHasTheLayoutAndVersionOfAFile() {
        const record::Location location = freshDatabase();
        const QString path = dir_.filePath(u"layout.sqlite"_s);
        QVERIFY(openOrWarn(location));
        QVERIFY(openOrWarn(record::Location::file(path)));
        const RawConnection server = onServer(location);
        const RawConnection file = onFile(path);
        for (const QString& table : {u"production"_s, u"schema_version"_s})
            QCOMPARE(columns(server.db(), table), columns(file.db(), table));
        QCOMPARE(server.value(u"SELECT version FROM schema_version"_s).toInt(),
                 record::kSchemaVersion);
        QCOMPARE(server.value(u"SELECT COUNT(*) FROM schema_version"_s).toInt(), 1);
    }

    void aRowIdIsStoredOnce() {
        const auto record = openOrWarn(freshDatabase());
        QVERIFY(record);
        const Row row = rowAt(u"2026-12-13T09:00:00.000Z"_s);
        QCOMPARE(record->add(row), QString());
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
        QVERIFY(onServer(location).exec(
            u"UPDATE schema_version SET version = %1"_s.arg(record::kSchemaVersion + 1)));
        const record::OpenedRecord opened = ProductionRecord::open(location);
        QVERIFY(!opened.record);
        QCOMPARE(opened.refusal,
                 u"Produktionsprotokoll \"%1\" nicht geöffnet: Datenbank hat Version %2, dieses "
                 "Programm kennt Version %3"_s.arg(server_->address(location.database))
                     .arg(record::kSchemaVersion + 1)
                     .arg(record::kSchemaVersion));
    }

    void stationsThatCreateTheLayoutAtOnceAllGetIt() {
        const record::Location location = freshDatabase();
        std::vector<QString> problems(kStations);
        std::vector<std::thread> stations;
        for (int station = 0; station < kStations; ++station) {
            stations.emplace_back([&location, &problems, station] {
                record::OpenedRecord opened = ProductionRecord::open(location);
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
        QCOMPARE(rowsOf(*record).size(), kStations);
    }

    void anUnusableServerIsNamedWithoutThePassword_data() {
        QTest::addColumn<QString>("database");
        QTest::addColumn<QByteArray>("password");
        QTest::addColumn<bool>("stopped");
        QTest::addColumn<QString>("reason");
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
        qputenv("PGPASSWORD", password);
        const record::OpenedRecord opened = ProductionRecord::open(server_->location(database));
        qputenv("PGPASSWORD", PostgresServer::password().toUtf8());
        QVERIFY(server_->start());
        QVERIFY(!opened.record);
        QVERIFY2(opened.refusal.startsWith(u"Produktionsprotokoll \"%1\" nicht geöffnet: "_s.arg(
                     server_->address(database))),
                 qPrintable(opened.refusal));
        QVERIFY2(opened.refusal.contains(reason), qPrintable(opened.refusal));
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
        QCOMPARE(first.added, 2);
        const record::CopiedRows second = station->copyMissingTo(*server);
        QCOMPARE(second.problem, QString());
        QCOMPARE(second.added, 0);
        QCOMPARE(rowsOf(*server), (QList<Row>{other} + rows));
    }
};

QTEST_GUILESS_MAIN(ServerRecordTest)
#include "tst_serverrecord.moc"
