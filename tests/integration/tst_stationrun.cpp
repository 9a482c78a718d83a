#include "AnsweringTerminal.h"
#include "StationFixtures.h"

#include "engine/params/ParameterFile.h"
#include "engine/record/ProductionRecord.h"
#include "engine/station/StationRun.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <array>
#include <cstdio>
#include <memory>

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

} // namespace

class StationRunTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() {
        QVERIFY(dir_.isValid());
        parameterFile_ = dir_.filePath(QStringLiteral("station.ini"));
        writeFile(parameterFile_, params::parameterFileText(someEntries()));
        recordFile_ = dir_.filePath(QStringLiteral("station.sqlite"));
        for (auto& terminal : terminals_) {
            terminal = std::make_unique<AnsweringTerminal>();
            QVERIFY(terminal->isValid());
        }
        invocation_ = cli::Invocation{};
        invocation_.command = cli::Command::Write;
        invocation_.file = parameterFile_;
        invocation_.verify = false;
        invocation_.record = record::Location{};
        invocation_.record->path = recordFile_;
        invocation_.ports.clear();
        for (std::size_t i = 0; i < terminals_.size(); ++i)
            invocation_.ports.append(cli::Port{int(i) + 1, terminals_[i]->devicePath()});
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

        const QString outputPath = dir_.filePath(QStringLiteral("output.txt"));
        std::FILE* out = std::fopen(QFile::encodeName(outputPath).constData(), "w");
        QVERIFY(out);
        ResultOutput results(out);
        StationRun station(invocation_, results, stderr);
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
        std::fclose(out);

        // One completed row per placing, as krn-pp keeps them.
        const auto opened = record::ProductionRecord::open(recordFile_);
        QVERIFY2(opened.record, qPrintable(opened.refusal));
        const record::ReadRows read = opened.record->rows();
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
        QFile written(outputPath);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QStringList lines = QString::fromUtf8(written.readAll()).split(u'\n', Qt::SkipEmptyParts);
        lines.sort();
        QCOMPARE(lines, (QStringList{QStringLiteral("Port 1: KRN11M000777 fertig"),
                                     QStringLiteral("Port 1: KRN11M000777 fertig"),
                                     QStringLiteral("Port 3: KRN11M000777 Fehler – Abgelehnt")}));
    }

    void aParameterFileThatCannotBeReadStopsTheStationBeforeAnyPort() {
        invocation_.file = dir_.filePath(QStringLiteral("missing.ini"));
        ResultOutput results(stdout);
        StationRun station(invocation_, results, stderr);
        QCOMPARE(station.start(), std::optional<ExitCode>(ExitCode::BadInputFile));
        QVERIFY(station.cradles().empty());
        QTest::qWait(1200);
        for (const auto& terminal : terminals_)
            QCOMPARE(terminal->identityRequests(), 0);
    }

private:
    QTemporaryDir dir_;
    QString parameterFile_;
    QString recordFile_;
    std::array<std::unique_ptr<AnsweringTerminal>, 3> terminals_;
    cli::Invocation invocation_;
};

QTEST_GUILESS_MAIN(StationRunTest)
#include "tst_stationrun.moc"
