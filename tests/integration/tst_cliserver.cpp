/*
 * Integration tests that run the krn-pp command line as child processes against a PostgreSQL
 * server and check what lands in its production record. One server is made in initTestCase and
 * shared by all tests. init then starts it, creates a fresh database and clears the station's
 * default record file before each test, so a test may stop the server without affecting the next
 * one. Rows are read back inside this process through rowsIn, and each test compares them with the
 * children's exit codes and output. Some tests also compare the rows with a local SQLite copy or
 * with the fallback file.
 */
#include "AnsweringTerminal.h"
#include "CliRun.h"
#include "CsvReader.h"
#include "PostgresServer.h"
#include "PseudoTerminal.h"
#include "RecordFixtures.h"
#include "SimulatedHandset.h"

#include "engine/record/ProductionRecord.h"

#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// Four concurrent processes with two devices each give 4 × 2 = 8 expected rows.
constexpr int kCalls = 4;
constexpr int kPortsPerCall = 2;

// Prints the refusal and returns an empty list when the record cannot be opened, so a failed open
// shows up as a wrong row count rather than a crash.
QList<record::Row> rowsIn(const record::Location& location) {
    const record::OpenedRecord opened = record::ProductionRecord::open(location);
    if (!opened.record) {
        qWarning().noquote() << opened.refusal;
        return {};
    }
    return readRuns(*opened.record).rows;
}

// The station's own record file, where a row is kept when the server is lost mid-run.
record::Location defaultRecord() {
    return record::Location::file(record::ProductionRecord::defaultPath());
}

} // namespace

// krn-pp with its production record on a PostgreSQL server, as the stations
// of a line keep it.
class CliServerTest : public QObject {
    Q_OBJECT

private:
    // Created once in initTestCase, after the temporary directory has been checked, and reused by
    // every test.
    std::unique_ptr<PostgresServer> server_;
    QTemporaryDir dir_;
    // Both are set fresh by init for each test; address_ is the value passed to --record.
    QString database_;
    QString address_;
    // Handed to every child process so that it can authenticate to the server.
    const QProcessEnvironment environment_ = PostgresServer::withPassword();

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        server_ = std::make_unique<PostgresServer>();
        QVERIFY2(server_->problem().isEmpty(), qPrintable(server_->problem()));
        // Sets the same password in this process as well, because rowsIn opens the record here
        // rather than in a child.
        qputenv("PGPASSWORD", PostgresServer::password().toUtf8());
    }

    void init() {
        // Started on every test because several tests stop the server and rely on this to bring it
        // back.
        QVERIFY(server_->start());
        database_ = server_->createDatabase();
        QVERIFY2(!database_.isEmpty(), qPrintable(server_->problem()));
        address_ = server_->address(database_);
        // Clears any fallback file left by an earlier test; later tests expect none, or exactly
        // one kept row.
        removeRecordFiles(record::ProductionRecord::defaultPath());
    }

    void cleanupTestCase() { QVERIFY(server_->stop()); }

    // A station finds no layout and says which command makes it; the owner
    // runs that command, and the station goes on.
    void theOwnerUpgradesWhatAStationFindsMissing() {
        // Unlike createDatabase, this gives a database without the record's layout, so the first
        // identify is refused.
        const QString empty = server_->createEmptyDatabase();
        QVERIFY(!empty.isEmpty());
        const QString address = server_->address(empty);
        const SimulatedHandset handset;
        const QStringList identify{u"--record"_s, address, u"--device"_s, handset.devicePath(),
                                   u"identify"_s};
        const Run refused = runCli(identify, environment_);
        // The refusal must name the upgrade command with the exact address, and running that
        // command must make the same identify arguments succeed.
        QCOMPARE(refused.exitCode, 6);
        QVERIFY2(refused.err.contains(u"krn-pp records --upgrade --record %1"_s.arg(address)),
                 qPrintable(refused.err));

        const Run upgraded =
            runCli({u"records"_s, u"--upgrade"_s, u"--record"_s, address}, environment_);
        QCOMPARE(upgraded.exitCode, 0);
        QCOMPARE(upgraded.out, u"Produktionsprotokoll %1 hat Version %2\n"_s.arg(address)
                                   .arg(record::kSchemaVersion)
                                   .toUtf8());
        QCOMPARE(runCli(identify, environment_).exitCode, 0);
    }

    // Stations write at the same time, each on several ports.
    void everyRowOfSeveralCallsArrivesOnce() {
        // Handsets stay alive in this vector until every process has finished; serials 1 to 8 make
        // each expected identity distinct.
        std::vector<std::unique_ptr<SimulatedHandset>> handsets;
        std::vector<std::unique_ptr<QProcess>> calls;
        // All processes are started before any is awaited, so their writes to the server overlap.
        for (int call = 0; call < kCalls; ++call) {
            QStringList arguments{u"--record"_s, address_};
            for (int port = 0; port < kPortsPerCall; ++port) {
                handsets.push_back(std::make_unique<SimulatedHandset>(
                    QStringList{u"--serial"_s, QString::number(handsets.size() + 1)}));
                arguments << u"--device"_s << handsets.back()->devicePath();
            }
            arguments << u"identify"_s;
            calls.push_back(std::make_unique<QProcess>());
            calls.back()->setProcessEnvironment(environment_);
            calls.back()->start(QStringLiteral(KRN_PP_CLI_PATH), arguments);
        }
        for (const auto& call : calls) {
            // Waits up to 30 seconds per process and shows its stderr if the exit code is not
            // zero.
            QVERIFY(call->waitForFinished(30000));
            QVERIFY2(call->exitCode() == 0, call->readAllStandardError().constData());
        }

        const QList<record::Row> rows = rowsIn(*record::parseLocation(address_).location);
        // Eight rows with eight distinct ids and identities show that no row was lost or written
        // twice.
        QCOMPARE(rows.size(), kCalls * kPortsPerCall);
        QSet<QString> ids;
        QSet<QString> identities;
        for (const record::Row& row : rows) {
            ids.insert(row.id);
            identities.insert(row.identityAfter);
            QCOMPARE(row.outcome, u"Acknowledged"_s);
        }
        QCOMPARE(ids.size(), kCalls * kPortsPerCall);
        QCOMPARE(identities.size(), kCalls * kPortsPerCall);
        // Writing to the server must not create the local fallback file.
        QVERIFY(!QFile::exists(record::ProductionRecord::defaultPath()));
    }

    void anUnusableServerLeavesTheHandsetAlone_data() {
        QTest::addColumn<bool>("stopped");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("reason");
        // One row stops the server and keeps the right password; the other leaves it running and
        // sends a wrong password. Each row names the text the error must contain.
        QTest::newRow("server stopped")
            << true << PostgresServer::password() << u"Server nicht erreichbar"_s;
        QTest::newRow("wrong password")
            << false << u"Falsch-Geheim-77"_s << u"password authentication failed"_s;
    }

    void anUnusableServerLeavesTheHandsetAlone() {
        QFETCH(bool, stopped);
        QFETCH(QString, password);
        QFETCH(QString, reason);
        if (stopped)
            QVERIFY(server_->stop());
        AnsweringTerminal terminal;
        terminal.acknowledgeEveryFrame();
        // Only the child's copy of the environment gets the row's password; environment_ is left
        // untouched.
        QProcessEnvironment environment = environment_;
        environment.insert(u"PGPASSWORD"_s, password);

        const Run run = runCli({u"--record"_s, address_, u"--device"_s, terminal.devicePath(),
                                u"service"_s, u"rest"_s},
                               environment);

        QCOMPARE(run.exitCode, 6);
        QVERIFY2(run.err.startsWith(
                     u"krn-pp: Produktionsprotokoll \"%1\" nicht geöffnet: "_s.arg(address_)),
                 qPrintable(run.err));
        QVERIFY2(run.err.contains(reason), qPrintable(run.err));
        // The password must not appear in the error text.
        QVERIFY(!run.err.contains(password));
        // Gives any stray write time to arrive before the terminal is checked for untouched input.
        QTest::qWait(100);
        QCOMPARE(terminal.bytesTaken(), 0);
        QCOMPARE(terminal.identityRequests(), 0);
    }

    // The same lines and the same CSV as from a file that holds the same
    // rows.
    void recordsListsAndExportsAsForAFile() {
        const SimulatedHandset first({u"--serial"_s, u"11"_s});
        const SimulatedHandset second({u"--serial"_s, u"22"_s});
        // Three identify runs, the first handset twice, give three rows from two devices.
        for (const SimulatedHandset* handset : {&first, &second, &first})
            QCOMPARE(runCli({u"--record"_s, address_, u"--device"_s, handset->devicePath(),
                             u"identify"_s},
                            environment_)
                         .exitCode,
                     0);
        // The database name makes the copy's file name unique within the shared temporary
        // directory.
        const QString file = dir_.filePath(u"kopie-%1.sqlite"_s.arg(database_));
        const Run copied =
            runCli({u"records"_s, u"--record"_s, address_, u"--copy-to"_s, file}, environment_);
        QCOMPARE(copied.exitCode, 0);

        // Each listing, CSV, serial filter and summary form must print the same bytes from the
        // server as from the file copy, and nothing to stderr.
        for (const QStringList& filter :
             {QStringList{}, QStringList{u"--csv"_s}, QStringList{u"--serial"_s, u"000011"_s},
              QStringList{u"--summary"_s}, QStringList{u"--summary"_s, u"--csv"_s}}) {
            const Run fromServer =
                runCli(QStringList{u"records"_s, u"--record"_s, address_} + filter, environment_);
            const Run fromFile =
                runCli(QStringList{u"records"_s, u"--record"_s, file} + filter, environment_);
            QCOMPARE(fromServer.exitCode, 0);
            QCOMPARE(fromServer.err, QString());
            QCOMPARE(fromServer.out, fromFile.out);
        }
        const Run figures = runCli(
            {u"records"_s, u"--record"_s, address_, u"--summary"_s, u"--csv"_s}, environment_);
        // The CSV summary must hold a line for today's ISO date with these figures.
        QVERIFY2(figures.out.contains(
                     (QDate::currentDate().toString(Qt::ISODate) + u",3,2,3,0,"_s).toUtf8()),
                 figures.out.constData());
        const Run exported =
            runCli({u"records"_s, u"--record"_s, address_, u"--csv"_s}, environment_);
        const std::optional<QList<QStringList>> table = parsedCsv(exported.out);
        QVERIFY(table);
        QCOMPARE(table->size(), 4);
        QCOMPARE(table->at(2).at(9), u"KRN11B000022"_s);
        QCOMPARE(table->at(3).at(6), first.devicePath());
    }

    // The handset has been changed when the server goes away: the row is
    // kept in the station's file and copied over later, once.
    void aRowOfAServerLostMidRunIsCopiedOverOnce() {
        // The pseudo-terminal lets the test read what the CLI sends and answer by hand.
        PseudoTerminal terminal;
        QProcess call;
        call.setProcessEnvironment(environment_);
        call.start(QStringLiteral(KRN_PP_CLI_PATH),
                   {u"--record"_s, address_, u"--device"_s, terminal.devicePath(), u"service"_s,
                    u"rest"_s});
        // The server is stopped only after the CLI's first frame arrives, and the reply is written
        // afterwards, so the handset is changed while the record is unreachable.
        QCOMPARE(terminal.read(3, std::chrono::seconds(20)), QByteArray("\x02S\x03"));
        QVERIFY(server_->stop());
        terminal.write(QByteArray("\x02\x06\x03"));
        QVERIFY(call.waitForFinished(30000));
        const QString err = QString::fromUtf8(call.readAllStandardError());

        QCOMPARE(call.exitCode(), 6);
        QVERIFY2(err.contains(u"Produktionsprotokoll \"%1\""_s.arg(address_)), qPrintable(err));
        // The error must name the fallback file and the copy command that brings the row to the
        // server.
        QVERIFY2(err.contains(u"Zeile stattdessen in \"%1\" behalten; krn-pp records --copy-to "
                              "%2 bringt sie zum Server"_s.arg(
                                  record::ProductionRecord::defaultPath(), address_)),
                 qPrintable(err));
        const QList<record::Row> kept = rowsIn(defaultRecord());
        QCOMPARE(kept.size(), 1);
        QCOMPARE(kept.first().command, u"service rest"_s);

        QVERIFY(server_->start());
        // Copying twice must move the row on the first run only, leaving the server holding
        // exactly the kept row.
        const Run first = runCli({u"records"_s, u"--copy-to"_s, address_}, environment_);
        const Run second = runCli({u"records"_s, u"--copy-to"_s, address_}, environment_);
        QCOMPARE(first.exitCode, 0);
        QCOMPARE(first.out, u"1 Zeile nach %1 kopiert\n"_s.arg(address_).toUtf8());
        QCOMPARE(second.exitCode, 0);
        QCOMPARE(second.out, u"0 Zeilen nach %1 kopiert\n"_s.arg(address_).toUtf8());
        QCOMPARE(rowsIn(*record::parseLocation(address_).location), kept);
    }

    void aCopyToAnUnreachableServerSaysSo() {
        // The stopped server is restarted by init before the next test.
        QVERIFY(server_->stop());
        const Run run = runCli({u"records"_s, u"--copy-to"_s, address_}, environment_);
        QCOMPARE(run.exitCode, 6);
        QVERIFY2(
            run.err.startsWith(
                u"krn-pp: Produktionsprotokoll \"%1\" nicht geöffnet: Server nicht erreichbar"_s
                    .arg(address_)),
            qPrintable(run.err));
    }
};

// Runs the tests without a GUI application object.
QTEST_GUILESS_MAIN(CliServerTest)
#include "tst_cliserver.moc"
