#include "AnsweringTerminal.h"
#include "CollectedResults.h"
#include "CollectedTelling.h"
#include "RecordFixtures.h"
#include "StationFixtures.h"

#include "engine/params/ParameterFile.h"
#include "engine/record/ProductionRecord.h"
#include "engine/station/Job.h"
#include "engine/station/StationRun.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <array>
#include <cstdio>
#include <memory>
#include <utility>

using namespace std::chrono_literals;
using namespace stationfixtures;
using station::State;

namespace {

const QByteArray kParameterHead("\x02P:");
// A placing is found within about a second, a handset taken out within two;
// the rest is margin for a slow machine.
constexpr int kSettleMs = 8000;

qsizetype parameterRecords(const AnsweringTerminal& terminal) {
    return std::count_if(terminal.frames().cbegin(), terminal.frames().cend(),
                         [](const QByteArray& frame) { return frame.startsWith(kParameterHead); });
}

const station::Tile& tileOf(const StationRun& station, int portNumber) {
    return station.cradles()[std::size_t(portNumber - 1)]->tile();
}

// The outcome of every run in the record by port; a run whose begun row was
// never completed reads "Interrupted".
QMap<int, QStringList> outcomesByPort(const QString& recordFile) {
    const auto opened = record::ProductionRecord::open(recordFile);
    if (!opened.record)
        return {{0, {opened.refusal}}};
    QMap<int, QStringList> outcomes;
    for (const record::Row& row : readRuns(*opened.record).rows)
        outcomes[row.port].append(row.outcome);
    return outcomes;
}

// An adapter plugged in where port 1's was.
std::unique_ptr<AnsweringTerminal> plugInAsPortOne(const QByteArray& identityReply) {
    auto pluggedIn = std::make_unique<AnsweringTerminal>();
    pluggedIn->useAsPort(1);
    pluggedIn->setIdentityReply(identityReply);
    return pluggedIn;
}

} // namespace

class StationRunTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() {
        QVERIFY(dir_.isValid());
        parameterFile_ = dir_.filePath(QStringLiteral("station.ini"));
        writeFile(parameterFile_, params::parameterFileText(someEntries()));
        // A record of its own for each test: it holds only that test's rows.
        recordFile_ = dir_.filePath(
            QStringLiteral("%1.sqlite").arg(QLatin1String(QTest::currentTestFunction())));
        for (auto& terminal : terminals_) {
            terminal = std::make_unique<AnsweringTerminal>();
            QVERIFY(terminal->isValid());
        }
        invocation_ = session::Invocation{};
        invocation_.command = session::Command::Write;
        invocation_.file = parameterFile_;
        invocation_.verify = false;
        invocation_.record = record::Location{};
        invocation_.record->path = recordFile_;
        invocation_.ports.clear();
        for (std::size_t i = 0; i < terminals_.size(); ++i)
            invocation_.ports.append(session::Port{int(i) + 1, terminals_[i]->devicePath()});
    }

    // The ask that finds a handset is its job's first reading of it: one
    // "P?" before its record, one to read it back, on the port the cradle
    // holds open.
    void eachHandsetIsAskedOnceBeforeItsRecordAndOnceToReadItBack() {
        AnsweringTerminal& handset = *terminals_[0];
        handset.setIdentityReply(kHandsetReply);
        invocation_.verify = true;
        session::DroppedResults results;
        CollectedTelling telling;
        StationRun station(invocation_, results, telling);
        QSignalSpy done(&station, &StationRun::handsetDone);
        QCOMPARE(station.start(), std::nullopt);

        QTRY_COMPARE_WITH_TIMEOUT(done.size(), 1, kSettleMs);
        QCOMPARE(handset.frames().size(), 1);
        QVERIFY(handset.frames().first().startsWith("\x02P:KRN11M000777,"));
        QCOMPARE(handset.identityRequestsBefore(0), 1);
        // The cradle asks again only a while after the job.
        QCOMPARE(handset.identityRequests(), 2);
        station.stop();

        const auto opened = record::ProductionRecord::open(recordFile_);
        QVERIFY2(opened.record, qPrintable(opened.refusal));
        const ReadRuns read = readRuns(*opened.record);
        QCOMPARE(read.rows.size(), 1);
        const record::Row& run = read.rows.first();
        QCOMPARE(run.identityBefore, QStringLiteral("KRN11M000777"));
        // The handset answers with its old set: the read-back differs.
        QCOMPARE(run.outcome, QStringLiteral("NotVerified"));
    }

    // Port 1 is placed, left in, taken out and placed again; port 2 stays
    // empty; port 3's handset refuses the record.
    void everyHandsetPlacedIsWrittenOnceAndKeptInTheRecord() {
        AnsweringTerminal& placedTwice = *terminals_[0];
        AnsweringTerminal& empty = *terminals_[1];
        AnsweringTerminal& refusing = *terminals_[2];
        placedTwice.setIdentityReply(kHandsetReply);
        refusing.setIdentityReply(kHandsetReply);
        refusing.answerEveryFrameWith(QByteArrayLiteral("\x02\x15\x03"));

        CollectedResults results;
        CollectedTelling telling;
        StationRun station(invocation_, results, telling);
        QSignalSpy done(&station, &StationRun::handsetDone);
        QSignalSpy shown(&station, &StationRun::tileChanged);
        QCOMPARE(station.start(), std::nullopt);

        QTRY_COMPARE_WITH_TIMEOUT(done.size(), 2, kSettleMs);
        QTRY_COMPARE_WITH_TIMEOUT(station.cradles()[0]->tile().state, State::Passed, kSettleMs);
        QCOMPARE(station.cradles()[0]->tile().identity, QStringLiteral("KRN11M000777"));
        // Between found and done, the record's time on the line to show.
        QList<station::Tile> firstPort;
        for (const QList<QVariant>& signal : shown) {
            if (signal.at(0).toInt() == 1)
                firstPort.append(signal.at(1).value<station::Tile>());
        }
        QCOMPARE(firstPort.size(), 4);
        QCOMPARE(firstPort.at(1).state, State::Detected);
        QCOMPARE(firstPort.at(2).state, State::Writing);
        // 10 bits a character at the line's 4800 baud, a started millisecond
        // counted whole.
        const qsizetype bits = params::writeBytesOnTheLine(someEntries(), false) * 10;
        const auto wireTime = std::chrono::milliseconds((bits * 1000 + 4799) / 4800);
        QCOMPARE(firstPort.at(2).wireTime, wireTime);
        QCOMPARE(station.cradles()[1]->tile().state, State::Empty);
        QCOMPARE(station.cradles()[2]->tile().state, State::Failed);
        QCOMPARE(station.cradles()[2]->tile().reason, QStringLiteral("Abgelehnt"));

        // Left in their cradles, neither is written again.
        const int asked = placedTwice.identityRequests();
        QTRY_VERIFY_WITH_TIMEOUT(placedTwice.identityRequests() >= asked + 3, kSettleMs);
        QCOMPARE(parameterRecords(placedTwice), 1);
        QCOMPARE(parameterRecords(refusing), 1);
        QCOMPARE(parameterRecords(empty), 0);

        placedTwice.setIdentityReply({});
        QTRY_COMPARE_WITH_TIMEOUT(station.cradles()[0]->tile().state, State::Empty, kSettleMs);
        placedTwice.setIdentityReply(kHandsetReply);
        QTRY_COMPARE_WITH_TIMEOUT(done.size(), 3, kSettleMs);
        QTRY_COMPARE_WITH_TIMEOUT(station.cradles()[0]->tile().state, State::Passed, kSettleMs);
        QCOMPARE(parameterRecords(placedTwice), 2);
        station.stop();

        // One completed row per placing, as krn-pp keeps them.
        const auto opened = record::ProductionRecord::open(recordFile_);
        QVERIFY2(opened.record, qPrintable(opened.refusal));
        const ReadRuns read = readRuns(*opened.record);
        QVERIFY2(read.problem.isEmpty(), qPrintable(read.problem));
        QMap<int, QStringList> outcomes;
        for (const record::Row& row : read.rows) {
            if (!row.begun)
                outcomes[row.port].append(row.outcome);
        }
        QCOMPARE(outcomes.value(1),
                 (QStringList{QStringLiteral("Acknowledged"), QStringLiteral("Acknowledged")}));
        QCOMPARE(outcomes.value(2), QStringList());
        QCOMPARE(outcomes.value(3), QStringList{QStringLiteral("Refused")});

        // A line per handset on the output, with its port and identity.
        QStringList lines = results.lines();
        lines.sort();
        QCOMPARE(lines, (QStringList{QStringLiteral("Port 1: KRN11M000777 fertig"),
                                     QStringLiteral("Port 1: KRN11M000777 fertig"),
                                     QStringLiteral("Port 3: KRN11M000777 Fehler – Abgelehnt")}));
    }

    // No job, no row, but a line, like any handset that fails: once while
    // it stays, and again when it is placed again.
    void aHandsetWithoutAReadableIdentityIsToldOncePerPlacing() {
        AnsweringTerminal& unreadable = *terminals_[0];
        unreadable.setIdentityReply(kUnreadableReply);
        CollectedResults results;
        CollectedTelling telling;
        StationRun station(invocation_, results, telling);
        QSignalSpy done(&station, &StationRun::handsetDone);
        QCOMPARE(station.start(), std::nullopt);

        QTRY_COMPARE_WITH_TIMEOUT(done.size(), 1, kSettleMs);
        const auto ended = done.first().at(1).value<station::JobEnded>();
        QVERIFY(!ended.passed);
        QCOMPARE(ended.reason, QStringLiteral("Keine gültige Seriennummer"));
        const int asked = unreadable.identityRequests();
        QTRY_VERIFY_WITH_TIMEOUT(unreadable.identityRequests() >= asked + 3, kSettleMs);
        QCOMPARE(done.size(), 1);

        unreadable.setIdentityReply({});
        QTRY_COMPARE_WITH_TIMEOUT(tileOf(station, 1).state, State::Empty, kSettleMs);
        unreadable.setIdentityReply(kUnreadableReply);
        QTRY_COMPARE_WITH_TIMEOUT(done.size(), 2, kSettleMs);
        station.stop();

        QCOMPARE(parameterRecords(unreadable), 0);
        QCOMPARE(outcomesByPort(recordFile_), (QMap<int, QStringList>{}));
        QCOMPARE(results.lines(),
                 QStringList(2, QStringLiteral("Port 1: Fehler – Keine gültige Seriennummer")));
    }

    // A parameter file saved again after its job was loaded changes nothing:
    // the handsets get what the job checked, and the rows name that.
    void aJobWritesTheParameterSetItWasLoadedWith() {
        writeJob(dir_.path(), "1");
        const station::LoadedJob loaded =
            station::loadJob(dir_.filePath(QStringLiteral("linie3.ini")));
        QVERIFY2(loaded.job, qPrintable(loaded.refusal));
        params::ParameterEntries changed = someEntries();
        changed.anr1 = QStringLiteral("0309999999");
        writeFile(loaded.job->parameterFile, params::parameterFileText(changed));

        AnsweringTerminal& handset = *terminals_[0];
        handset.setIdentityReply(kHandsetReply);
        handset.useAsPort(1);
        const session::Invocation write = station::writeOf(*loaded.job);
        session::DroppedResults results;
        CollectedTelling telling;
        StationRun station(write, station::inputOf(*loaded.job), results, telling);
        QSignalSpy done(&station, &StationRun::handsetDone);
        QCOMPARE(station.start(), std::nullopt);
        QTRY_COMPARE_WITH_TIMEOUT(done.size(), 1, kSettleMs);
        station.stop();

        const auto sent =
            std::find_if(handset.frames().cbegin(), handset.frames().cend(),
                         [](const QByteArray& frame) { return frame.startsWith(kParameterHead); });
        QVERIFY(sent != handset.frames().cend());
        QVERIFY2(sent->contains("0301234567"), sent->constData());
        const auto opened =
            record::ProductionRecord::open(dir_.filePath(QStringLiteral("station.sqlite")));
        QVERIFY2(opened.record, qPrintable(opened.refusal));
        const QList<record::Row> rows = readRuns(*opened.record).rows;
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first().fileSha256, loaded.job->parameterFileSha256);
        QCOMPARE(rows.first().file, QStringLiteral("krn11b.ini"));
    }

    // Port 1's adapter is pulled with its handset written and still in the
    // cradle; port 2 goes on meanwhile. Plugged in again under the same port
    // number, the handset still there is shown again, not written; only one
    // taken out and placed again is. Its going and coming are told once each.
    void anAdapterPulledAndPluggedInAgainKeepsItsHandsetWhileTheOthersWork() {
        findPortOneByItsNumber();
        AnsweringTerminal& pulled = *terminals_[0];
        AnsweringTerminal& other = *terminals_[1];
        pulled.setIdentityReply(kHandsetReply);
        const QString device = pulled.devicePath();
        session::DroppedResults results;
        CollectedTelling messages;
        StationRun station(invocation_, results, messages);
        QSignalSpy done(&station, &StationRun::handsetDone);
        QCOMPARE(station.start(), std::nullopt);
        QTRY_COMPARE_WITH_TIMEOUT(done.size(), 1, kSettleMs);
        QTRY_COMPARE_WITH_TIMEOUT(tileOf(station, 1).state, State::Passed, kSettleMs);

        pulled.hangUp();
        QTRY_COMPARE_WITH_TIMEOUT(tileOf(station, 1).state, State::NoAdapter, kSettleMs);
        other.setIdentityReply(kHandsetReply);
        QTRY_COMPARE_WITH_TIMEOUT(done.size(), 2, kSettleMs);
        QCOMPARE(done.at(1).at(0).toInt(), 2);
        QTRY_COMPARE_WITH_TIMEOUT(tileOf(station, 2).state, State::Passed, kSettleMs);
        QCOMPARE(parameterRecords(other), 1);
        QCOMPARE(tileOf(station, 1).state, State::NoAdapter);
        // Looked for every second meanwhile.
        QTest::qWait(2500);

        std::unique_ptr<AnsweringTerminal> pluggedIn = plugInAsPortOne(kHandsetReply);
        QVERIFY(pluggedIn->isValid());
        QTRY_COMPARE_WITH_TIMEOUT(tileOf(station, 1).state, State::Passed, kSettleMs);
        QCOMPARE(tileOf(station, 1).identity, QStringLiteral("KRN11M000777"));
        QTRY_VERIFY_WITH_TIMEOUT(pluggedIn->identityRequests() >= 3, kSettleMs);
        QCOMPARE(parameterRecords(*pluggedIn), 0);
        QCOMPARE(done.size(), 2);

        pluggedIn->setIdentityReply({});
        QTRY_COMPARE_WITH_TIMEOUT(tileOf(station, 1).state, State::Empty, kSettleMs);
        pluggedIn->setIdentityReply(kHandsetReply);
        QTRY_COMPARE_WITH_TIMEOUT(done.size(), 3, kSettleMs);
        QCOMPARE(done.at(2).at(0).toInt(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(tileOf(station, 1).state, State::Passed, kSettleMs);
        QCOMPARE(parameterRecords(*pluggedIn), 1);
        station.stop();

        const QString acknowledged = QStringLiteral("Acknowledged");
        QCOMPARE(outcomesByPort(recordFile_),
                 (QMap<int, QStringList>{{1, {acknowledged, acknowledged}}, {2, {acknowledged}}}));
        QCOMPARE(messages.lines(),
                 (QStringList{QStringLiteral("Gerät %1 (Port 1) nicht gefunden").arg(device),
                              QStringLiteral("Port 1: Adapter angeschlossen")}));
        terminals_[0] = std::move(pluggedIn);
    }

    // The adapter goes while its handset's record is on the line: the run
    // ends on its own with its row completed, the tile shows why once the
    // adapter is back, and the handset still in the cradle is not written
    // again.
    void anAdapterPulledWhileItsHandsetIsWrittenCompletesItsRowAndWritesNothingTwice() {
        findPortOneByItsNumber();
        AnsweringTerminal& pulled = *terminals_[0];
        pulled.setIdentityReply(kHandsetReply);
        pulled.hangUpOnParameterRecord();
        terminals_[1]->setIdentityReply(kHandsetReply);
        session::DroppedResults results;
        CollectedTelling telling;
        StationRun station(invocation_, results, telling);
        QSignalSpy done(&station, &StationRun::handsetDone);
        QCOMPARE(station.start(), std::nullopt);
        QTRY_COMPARE_WITH_TIMEOUT(done.size(), 2, kSettleMs);
        QTRY_COMPARE_WITH_TIMEOUT(tileOf(station, 1).state, State::NoAdapter, kSettleMs);
        QCOMPARE(parameterRecords(pulled), 1);
        const auto onPortOne =
            std::find_if(done.cbegin(), done.cend(),
                         [](const QList<QVariant>& signal) { return signal.at(0).toInt() == 1; });
        QVERIFY(onPortOne != done.cend());
        const auto ended = onPortOne->at(1).value<station::JobEnded>();
        QVERIFY(!ended.passed);
        QCOMPARE(ended.identity, QStringLiteral("KRN11M000777"));
        QCOMPARE(ended.reason, QStringLiteral("Schnittstellenfehler"));

        std::unique_ptr<AnsweringTerminal> pluggedIn = plugInAsPortOne(kHandsetReply);
        QVERIFY(pluggedIn->isValid());
        QTRY_COMPARE_WITH_TIMEOUT(tileOf(station, 1).state, State::Failed, kSettleMs);
        QCOMPARE(tileOf(station, 1).identity, QStringLiteral("KRN11M000777"));
        QCOMPARE(tileOf(station, 1).reason, QStringLiteral("Schnittstellenfehler"));
        QTRY_VERIFY_WITH_TIMEOUT(pluggedIn->identityRequests() >= 3, kSettleMs);
        QCOMPARE(parameterRecords(*pluggedIn), 0);
        QCOMPARE(done.size(), 2);
        station.stop();

        QCOMPARE(outcomesByPort(recordFile_),
                 (QMap<int, QStringList>{{1, {QStringLiteral("PortError")}},
                                         {2, {QStringLiteral("Acknowledged")}}}));
        terminals_[0] = std::move(pluggedIn);
    }

    void aParameterFileThatCannotBeReadStopsTheStationBeforeAnyPort() {
        invocation_.file = dir_.filePath(QStringLiteral("missing.ini"));
        CollectedResults results;
        CollectedTelling telling;
        StationRun station(invocation_, results, telling);
        const std::optional<station::Refusal> refused = station.start();
        QVERIFY(refused);
        QCOMPARE(refused->code, ExitCode::BadInputFile);
        QVERIFY2(refused->why.contains(QStringLiteral("missing.ini")), qPrintable(refused->why));
        QVERIFY(station.cradles().empty());
        QTest::qWait(1200);
        for (const auto& terminal : terminals_)
            QCOMPARE(terminal->identityRequests(), 0);
    }

private:
    // Port 1 by its number alone, as the station's job names it: an adapter
    // plugged in again is found under it.
    void findPortOneByItsNumber() {
        invocation_.ports[0].device.clear();
        terminals_[0]->useAsPort(1);
    }

    QTemporaryDir dir_;
    QString parameterFile_;
    QString recordFile_;
    std::array<std::unique_ptr<AnsweringTerminal>, 3> terminals_;
    session::Invocation invocation_;
};

QTEST_GUILESS_MAIN(StationRunTest)
#include "tst_stationrun.moc"
