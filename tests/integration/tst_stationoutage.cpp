#include "AnsweringTerminal.h"
#include "CollectedResults.h"
#include "CollectedTelling.h"
#include "PostgresServer.h"
#include "SimulatedHandset.h"
#include "StationFixtures.h"

#include "engine/params/ParameterFile.h"
#include "engine/record/ProductionRecord.h"
#include "engine/station/Job.h"
#include "engine/station/StationRecord.h"
#include "engine/station/StationRun.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <array>
#include <csignal>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>

using namespace std::chrono_literals;
using namespace stationfixtures;
using station::State;

namespace {

// How long a test leaves the station without its record: long enough for
// every handset placed meanwhile to be seen, and for a retry or two.
constexpr auto kOutage = 2 * StationRecord::kRetryGap;
const QString kWritesOn = QStringLiteral(" – die Station schreibt weiter; die Zeilen bleiben in ");
const QString kWait = QStringLiteral(" – die Geräte warten in ihren Ladeschalen, bis es ");
const QString kNoFileTakesThem =
    QStringLiteral(" – die Geräte warten in ihren Ladeschalen, bis ein Produktionsprotokoll");

// Without a record named, the job keeps its rows in the default file.
QString jobText(bool numbered, const QString& record, bool verify = true) {
    return QStringLiteral("[Auftrag]\nFormat=1\nName=Linie 3\nParameterdatei=krn11b.ini\n"
                          "Kennung=%1\nPorts=1-2\n%2Pruefen=%3\n")
        .arg(numbered ? QStringLiteral("naechste\nOption=B") : QStringLiteral("behalten"),
             record.isEmpty() ? QString() : QStringLiteral("Protokoll=%1\n").arg(record),
             verify ? QStringLiteral("ja") : QStringLiteral("nein"));
}

// The runs in a record: each begun row and each completion once, and every
// completion's begun row there.
struct Runs {
    QStringList completed; // "port identity outcome", sorted
    int begun = 0;
    int completions = 0;
    int completionsWithTheirBegunRow = 0;
    QString problem;
};

Runs runsIn(const QSqlDatabase& db) {
    Runs runs;
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral(
            "SELECT c.port, c.identity_after, c.outcome, "
            "(SELECT COUNT(*) FROM production AS b WHERE b.id = c.begun_id AND b.begun = 1) "
            "FROM production AS c WHERE c.begun = 0"))) {
        runs.problem = query.lastError().text();
        return runs;
    }
    while (query.next()) {
        runs.completed.append(QStringLiteral("%1 %2 %3")
                                  .arg(query.value(0).toInt())
                                  .arg(query.value(1).toString(), query.value(2).toString()));
        ++runs.completions;
        runs.completionsWithTheirBegunRow += query.value(3).toInt();
    }
    runs.completed.sort();
    if (query.exec(QStringLiteral("SELECT COUNT(*) FROM production WHERE begun = 1")) &&
        query.next())
        runs.begun = query.value(0).toInt();
    return runs;
}

// A connection of the test's own to a record, which the station never shares.
class Look {
public:
    explicit Look(const record::Location& location)
        : name_(QUuid::createUuid().toString(QUuid::WithoutBraces)) {
        const bool onServer = location.kind == record::Location::Kind::Server;
        QSqlDatabase db = QSqlDatabase::addDatabase(
            onServer ? QStringLiteral("QPSQL") : QStringLiteral("QSQLITE"), name_);
        if (onServer) {
            db.setHostName(location.host);
            db.setPort(location.port);
            db.setDatabaseName(location.database);
            db.setUserName(PostgresServer::user());
        } else {
            db.setDatabaseName(location.path);
        }
        db.open();
    }
    ~Look() {
        QSqlDatabase::database(name_, false).close();
        QSqlDatabase::removeDatabase(name_);
    }
    Look(const Look&) = delete;
    Look& operator=(const Look&) = delete;

    Runs runs() const { return runsIn(QSqlDatabase::database(name_, false)); }
    // Begins a read that lasts as long as this connection.
    bool keepsReading() const {
        QSqlDatabase db = QSqlDatabase::database(name_, false);
        QSqlQuery query(db);
        return db.transaction() && query.exec(QStringLiteral("SELECT COUNT(*) FROM production")) &&
               query.next();
    }

private:
    QString name_;
};

// Two cradles, each handset placed one serial number above the last.
struct Tray {
    SimulatedHandset first{{QStringLiteral("--serial"), QStringLiteral("101"),
                            QStringLiteral("--next-serial"), QStringLiteral("--absent")}};
    SimulatedHandset second{{QStringLiteral("--serial"), QStringLiteral("201"),
                             QStringLiteral("--next-serial"), QStringLiteral("--absent")}};

    bool ready() {
        first.useAsPort(1);
        second.useAsPort(2);
        return first.isRunning() && second.isRunning();
    }
    // Placed, or taken out, as the simulator says.
    static bool place(SimulatedHandset& handset) {
        handset.sendSignal(SIGUSR2);
        return handset.nextLine(5s).startsWith("placed");
    }
    static bool takeOut(SimulatedHandset& handset) {
        handset.sendSignal(SIGUSR1);
        return handset.nextLine(5s) == "taken out";
    }
};

const station::Tile& tileOf(const StationRun& station, int port) {
    return station.cradles()[std::size_t(port - 1)]->tile();
}

// Every tile a port showed, in order.
QList<station::Tile> tilesShown(const QSignalSpy& shown, int port) {
    QList<station::Tile> tiles;
    for (const QList<QVariant>& signal : shown) {
        if (signal.at(0).toInt() == port)
            tiles.append(signal.at(1).value<station::Tile>());
    }
    return tiles;
}

bool anyWaiting(const QList<station::Tile>& tiles, const QString& identity) {
    return std::any_of(tiles.cbegin(), tiles.cend(), [&identity](const station::Tile& tile) {
        return tile.state == State::Waiting && tile.identity == identity;
    });
}

// A filesystem of the test's own, small enough to fill: a tmpfs mounted on a
// folder, which root may do (CI runs as root). Filled, every write that
// needs room fails as on a full disk, also through files held open.
class SmallDisk {
public:
    explicit SmallDisk(const QString& folder) : folder_(folder) {
        QDir().mkpath(folder);
        mounted_ = run(QStringLiteral("mount"),
                       {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                        QStringLiteral("size=4m"), QStringLiteral("tmpfs"), folder});
    }
    ~SmallDisk() {
        if (mounted_ && !run(QStringLiteral("umount"), {folder_}))
            run(QStringLiteral("umount"), {QStringLiteral("-l"), folder_});
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    // Empty once mounted, else why not.
    QString problem() const { return mounted_ ? QString() : problem_; }

    // Takes every byte left, down to the last one.
    bool fill() {
        QFile filler(fillerPath());
        if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            return false;
        for (qsizetype block = 64 * 1024; block > 0; block /= 2) {
            const QByteArray bytes(block, 'x');
            while (filler.write(bytes) == block) {
            }
        }
        return filler.size() > 0;
    }
    bool free() { return QFile::remove(fillerPath()); }

private:
    QString fillerPath() const { return folder_ + QStringLiteral("/fueller"); }
    bool run(const QString& program, const QStringList& arguments) {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(program, arguments);
        const bool ran = process.waitForFinished(10000) &&
                         process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
        if (!ran)
            problem_ =
                QStringLiteral("%1 %2: %3 (this test mounts a small tmpfs: root only)")
                    .arg(program, arguments.join(u' '), QString::fromLocal8Bit(process.readAll()));
        return ran;
    }

    QString folder_;
    bool mounted_ = false;
    QString problem_;
};

// What a test makes of the record going away and coming back, and what the
// station must show for it.
struct Outage {
    bool numbered = false;
    // As the job names it, and as the test reads it.
    QString record;
    record::Location look;
    std::function<bool()> begins;
    std::function<bool()> ends;
    bool handsetsWait = false;
    // Part of the one message that tells the record went.
    QString awayTold;
    // Messages that the default file could take no rows either.
    int defaultFileTold = 0;
    QString backTold;
};

} // namespace

// A station whose record goes away under it and comes back: the tests' own
// PostgreSQL server stopped and started, and a record file on a disk that
// fills up and is freed again, under a station at work with simulated
// handsets in its cradles. No handset fails for it: while the record is away,
// a job that keeps the identities writes on, its rows in the station's file,
// and a job that takes numbers, or whose rows no file takes, lets its
// handsets wait untouched and writes them once the record is back. Every
// placing is one run in the record afterwards, begun and completed once each,
// and the going and coming back are told once.
class StationOutageTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<PostgresServer> server_;
    std::unique_ptr<QTemporaryDir> dir_;
    QString jobFile_;

    void writeJob(bool numbered, const QString& record, bool verify = true) {
        writeFile(dir_->filePath(QStringLiteral("krn11b.ini")),
                  params::parameterFileText(someEntries()));
        writeFile(jobFile_, jobText(numbered, record, verify).toUtf8());
    }

    // A database of the test's own as a station reaches it, with numbers of
    // option B from KRN11B000100 on.
    record::Location freshDatabase() {
        const QString database = server_->createDatabase();
        if (database.isEmpty() || !server_->grantRole(PostgresServer::Role::Station, database))
            return {};
        const record::OpenedRecord owner =
            record::ProductionRecord::open(server_->location(database));
        if (!owner.record || !owner.record->setRange({QChar(u'B'), 100, 199}).isEmpty())
            return {};
        return server_->location(database, PostgresServer::Role::Station);
    }

    // A file record with numbers of option B from KRN11B000100 on.
    static bool prepareFile(const QString& path) {
        const record::OpenedRecord opened = record::ProductionRecord::open(path);
        return opened.record && opened.record->setRange({QChar(u'B'), 100, 199}).isEmpty();
    }

    // One handset placed and written; the record goes, both cradles get a
    // handset; the record comes back; one more placing.
    void outlive(const Outage& outage) {
        writeJob(outage.numbered, outage.record);
        Tray tray;
        QVERIFY(tray.ready());
        const station::LoadedJob loaded = station::loadJob(jobFile_);
        QVERIFY2(loaded.job, qPrintable(loaded.refusal));
        const session::Invocation write = station::writeOf(*loaded.job);
        CollectedResults results;
        CollectedTelling messages;
        StationRun station(write, station::inputOf(*loaded.job), results, messages);
        QSignalSpy done(&station, &StationRun::handsetDone);
        QSignalSpy shown(&station, &StationRun::tileChanged);
        QCOMPARE(station.start(), std::nullopt);

        QVERIFY(Tray::place(tray.first));
        QTRY_COMPARE_WITH_TIMEOUT(done.size(), 1, kHandsetMs);
        QVERIFY(Tray::takeOut(tray.first));
        QTRY_COMPARE_WITH_TIMEOUT(tileOf(station, 1).state, State::Empty, kHandsetMs);

        QElapsedTimer away;
        away.start();
        QVERIFY(outage.begins());
        QVERIFY(Tray::place(tray.first));
        QVERIFY(Tray::place(tray.second));
        if (outage.handsetsWait) {
            QTRY_COMPARE_WITH_TIMEOUT(tileOf(station, 1).state, State::Waiting, kHandsetMs);
            QTRY_COMPARE_WITH_TIMEOUT(tileOf(station, 2).state, State::Waiting, kHandsetMs);
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(done.size(), 3, kHandsetMs);
        }
        QTest::qWait(
            int(std::max<qint64>(0, std::chrono::milliseconds(kOutage).count() - away.elapsed())));
        QCOMPARE(done.size(), outage.handsetsWait ? 1 : 3);
        QVERIFY(outage.ends());
        QTRY_COMPARE_WITH_TIMEOUT(messages.count(outage.backTold), 1, kHandsetMs);
        QTRY_COMPARE_WITH_TIMEOUT(done.size(), 3, kHandsetMs);
        qInfo("record away for %d ms; all written %d ms after it went",
              int(std::chrono::milliseconds(kOutage).count()), int(away.elapsed()));
        QVERIFY(Tray::takeOut(tray.second));
        QTRY_COMPARE_WITH_TIMEOUT(tileOf(station, 2).state, State::Empty, kHandsetMs);
        QVERIFY(Tray::place(tray.second));
        QTRY_COMPARE_WITH_TIMEOUT(done.size(), 4, kHandsetMs);
        station.stop();

        for (const QList<QVariant>& handset : done)
            QVERIFY2(handset.at(1).value<station::JobEnded>().passed,
                     qPrintable(handset.at(1).value<station::JobEnded>().reason));
        const QStringList lines = results.lines();
        QCOMPARE(lines.size(), 4);
        for (const QString& line : lines)
            QVERIFY2(line.endsWith(QStringLiteral(" fertig")), qPrintable(line));
        const Runs runs = Look(outage.look).runs();
        QVERIFY2(runs.problem.isEmpty(), qPrintable(runs.problem));
        QCOMPARE(runs.completions, 4);
        QCOMPARE(runs.begun, 4);
        QCOMPARE(runs.completionsWithTheirBegunRow, 4);
        QStringList given;
        for (const QString& run : runs.completed) {
            QVERIFY2(run.endsWith(QStringLiteral(" Verified")), qPrintable(run));
            given.append(run.section(u' ', 1, 1));
        }
        given.sort();
        const QStringList identities =
            outage.numbered
                ? QStringList{QStringLiteral("KRN11B000100"), QStringLiteral("KRN11B000101"),
                              QStringLiteral("KRN11B000102"), QStringLiteral("KRN11B000103")}
                : QStringList{QStringLiteral("KRN11B000101"), QStringLiteral("KRN11B000102"),
                              QStringLiteral("KRN11B000201"), QStringLiteral("KRN11B000202")};
        QCOMPARE(given, identities);

        QCOMPARE(messages.count(outage.awayTold), 1);
        QCOMPARE(messages.count(kNoFileTakesThem), outage.defaultFileTold);
        QCOMPARE(messages.count(outage.backTold), 1);
        const QString waiting = QStringLiteral("Port %1: %2 Protokoll nicht erreichbar – "
                                               "Gerät bitte liegen lassen");
        const int waited = outage.handsetsWait ? 1 : 0;
        QCOMPARE(messages.count(waiting.arg(1).arg(QStringLiteral("KRN11B000102"))), waited);
        QCOMPARE(messages.count(waiting.arg(2).arg(QStringLiteral("KRN11B000201"))), waited);
        QCOMPARE(anyWaiting(tilesShown(shown, 1), QStringLiteral("KRN11B000102")),
                 outage.handsetsWait);
        QCOMPARE(anyWaiting(tilesShown(shown, 2), QStringLiteral("KRN11B000201")),
                 outage.handsetsWait);
        qInfo().noquote() << messages.lines().join(u'\n');
    }

private Q_SLOTS:
    void initTestCase() {
        server_ = std::make_unique<PostgresServer>();
        QVERIFY2(server_->problem().isEmpty(), qPrintable(server_->problem()));
        qputenv("PGPASSWORD", PostgresServer::password().toUtf8());
    }

    // A folder per test, and the default file in it: each test's station
    // starts without rows kept from another's.
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        jobFile_ = dir_->filePath(QStringLiteral("linie3.ini"));
        qputenv("XDG_DATA_HOME", QFile::encodeName(dir_->filePath(QStringLiteral("daten"))));
        QVERIFY(server_->start());
    }

    void cleanupTestCase() { QVERIFY(server_->stop()); }

    void aStationOutlivesItsServer_data() {
        QTest::addColumn<bool>("numbered");
        QTest::newRow("Kennung=behalten") << false;
        QTest::newRow("Kennung=naechste") << true;
    }
    void aStationOutlivesItsServer() {
        QFETCH(bool, numbered);
        const record::Location server = freshDatabase();
        QVERIFY2(!server.database.isEmpty(), qPrintable(server_->problem()));
        Outage outage;
        outage.numbered = numbered;
        outage.record = server.display();
        outage.look = server_->location(server.database);
        outage.begins = [this] { return server_->stop(); };
        outage.ends = [this] { return server_->start(); };
        outage.handsetsWait = numbered;
        outage.awayTold = numbered ? kWait : kWritesOn;
        outage.backTold =
            QStringLiteral("Produktionsprotokoll \"%1\" wieder erreichbar").arg(server.display());
        outlive(outage);
    }

    // The job's file on a disk that fills up. Where the default file lies on
    // another disk, it takes the rows meanwhile; on the same disk, or where
    // it is the job's record itself, no file takes them, and the handsets
    // wait as for a number.
    void aStationOutlivesAFullDisk_data() {
        QTest::addColumn<bool>("numbered");
        QTest::addColumn<QString>("defaultFile");
        QTest::newRow("Kennung=behalten, the default file on another disk")
            << false << QStringLiteral("elsewhere");
        QTest::newRow("Kennung=behalten, the default file on the same disk")
            << false << QStringLiteral("beside");
        QTest::newRow("Kennung=behalten, the default file its record")
            << false << QStringLiteral("record");
        QTest::newRow("Kennung=naechste") << true << QStringLiteral("beside");
    }
    void aStationOutlivesAFullDisk() {
        QFETCH(bool, numbered);
        QFETCH(QString, defaultFile);
        SmallDisk disk(dir_->filePath(QStringLiteral("platte")));
        QVERIFY2(disk.problem().isEmpty(), qPrintable(disk.problem()));
        if (defaultFile != u"elsewhere")
            qputenv("XDG_DATA_HOME",
                    QFile::encodeName(dir_->filePath(QStringLiteral("platte/daten"))));
        const bool named = defaultFile != u"record";
        const QString file = named ? dir_->filePath(QStringLiteral("platte/station.sqlite"))
                                   : record::ProductionRecord::defaultPath();
        QVERIFY(prepareFile(file));
        Outage outage;
        outage.numbered = numbered;
        outage.record = named ? file : QString();
        outage.look = record::Location::file(file);
        // A reader in the middle of a long read keeps the file's journal
        // where it is: the disk stays full until it is freed, instead of
        // gaining the journal's room whenever the station lets the file go.
        std::optional<Look> reader;
        outage.begins = [&disk, &reader, &file] {
            reader.emplace(record::Location::file(file));
            return reader->keepsReading() && disk.fill();
        };
        outage.ends = [&disk] { return disk.free(); };
        outage.handsetsWait = numbered || defaultFile != u"elsewhere";
        // Both files fail at once: one message says why of each.
        const bool bothFail = !numbered && defaultFile == u"beside";
        outage.awayTold = QStringLiteral("Datenträger voll") + (bothFail ? QStringLiteral("; ")
                                                                : outage.handsetsWait ? kWait
                                                                                      : kWritesOn);
        outage.defaultFileTold = bothFail ? 1 : 0;
        outage.backTold = QStringLiteral("Produktionsprotokoll \"%1\" wieder erreichbar").arg(file);
        outlive(outage);
    }

    // The server goes while a handset that has its number and its begun row
    // on the server is being written: the job finishes, its completion goes
    // to the station's file and over to the server once it is back.
    void aJobUnderWayWhenTheServerGoesFinishesIntoTheStationsFile() {
        const record::Location server = freshDatabase();
        QVERIFY2(!server.database.isEmpty(), qPrintable(server_->problem()));
        // Its record, answered a second after it came, is not read back.
        writeJob(true, server.display(), false);
        AnsweringTerminal handset;
        QVERIFY(handset.isValid());
        handset.useAsPort(1);
        handset.setIdentityReply(kHandsetReply);
        handset.acknowledgeRecordsAfter(1000ms);
        qputenv("KRN_PP_COM2", QFile::encodeName(dir_->filePath(QStringLiteral("kein-adapter"))));
        const station::LoadedJob loaded = station::loadJob(jobFile_);
        QVERIFY2(loaded.job, qPrintable(loaded.refusal));
        const session::Invocation write = station::writeOf(*loaded.job);
        CollectedTelling messages;
        session::DroppedResults out;
        StationRun station(write, station::inputOf(*loaded.job), out, messages);
        QSignalSpy done(&station, &StationRun::handsetDone);
        QCOMPARE(station.start(), std::nullopt);

        QTRY_COMPARE_WITH_TIMEOUT(tileOf(station, 1).state, State::Writing, kHandsetMs);
        QVERIFY(server_->stop());
        QTRY_COMPARE_WITH_TIMEOUT(done.size(), 1, kHandsetMs);
        const auto ended = done.first().at(1).value<station::JobEnded>();
        QVERIFY2(ended.passed, qPrintable(ended.reason));
        QCOMPARE(ended.identity, QStringLiteral("KRN11B000100"));
        QCOMPARE(messages.count(kWait), 1);
        const Runs kept =
            Look(record::Location::file(record::ProductionRecord::defaultPath())).runs();
        QCOMPARE(kept.completed, QStringList{QStringLiteral("1 KRN11B000100 Acknowledged")});
        QCOMPARE(kept.begun, 0);

        QVERIFY(server_->start());
        QTRY_COMPARE_WITH_TIMEOUT(
            messages.count(QStringLiteral("\" wieder erreichbar; 1 Zeile aus")), 1, kHandsetMs);
        station.stop();
        const Runs runs = Look(server_->location(server.database)).runs();
        QCOMPARE(runs.completed, QStringList{QStringLiteral("1 KRN11B000100 Acknowledged")});
        QCOMPARE(runs.begun, 1);
        QCOMPARE(runs.completionsWithTheirBegunRow, 1);
    }

    // The station stops before its server is back: the rows it kept
    // meanwhile stay in its file, and the next start brings them over, once.
    void rowsLeftInTheStationsFileGoOverAtTheNextStart() {
        const record::Location server = freshDatabase();
        QVERIFY2(!server.database.isEmpty(), qPrintable(server_->problem()));
        writeJob(false, server.display());
        Tray tray;
        QVERIFY(tray.ready());
        const station::LoadedJob loaded = station::loadJob(jobFile_);
        QVERIFY2(loaded.job, qPrintable(loaded.refusal));
        const session::Invocation write = station::writeOf(*loaded.job);
        CollectedTelling messages;
        session::DroppedResults out;
        const QString defaultFile = record::ProductionRecord::defaultPath();
        {
            StationRun station(write, station::inputOf(*loaded.job), out, messages);
            QSignalSpy done(&station, &StationRun::handsetDone);
            QCOMPARE(station.start(), std::nullopt);
            QVERIFY(server_->stop());
            QVERIFY(Tray::place(tray.first));
            QTRY_COMPARE_WITH_TIMEOUT(done.size(), 1, kHandsetMs);
            QVERIFY(done.first().at(1).value<station::JobEnded>().passed);
        }
        QVERIFY(Tray::takeOut(tray.first));
        QCOMPARE(Look(record::Location::file(defaultFile)).runs().completions, 1);
        QVERIFY(server_->start());
        QCOMPARE(Look(server_->location(server.database)).runs().completions, 0);

        for (int start = 1; start <= 2; ++start) {
            StationRun station(write, station::inputOf(*loaded.job), out, messages);
            QCOMPARE(station.start(), std::nullopt);
        }
        const Runs runs = Look(server_->location(server.database)).runs();
        QCOMPARE(runs.completed, QStringList{QStringLiteral("1 KRN11B000101 Verified")});
        QCOMPARE(runs.begun, 1);
        QCOMPARE(runs.completionsWithTheirBegunRow, 1);
        QCOMPARE(messages.count(QStringLiteral("2 Zeilen aus \"%1\" ins "
                                               "Produktionsprotokoll \"%2\" nachgetragen")
                                    .arg(defaultFile, server.display())),
                 1);
    }
};

QTEST_GUILESS_MAIN(StationOutageTest)
#include "tst_stationoutage.moc"
