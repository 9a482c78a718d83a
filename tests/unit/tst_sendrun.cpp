/*
 * Tests operations::SendRun, which turns a send's intent, the raw frame, the port and the identity
 * found on the port into record rows. The table-driven slot feeds a sequence of exchange::Ended
 * events to run.ended() and checks the one completion row's outcome word, exit status,
 * identityAfter and the fields copied from the begun row. The helpers build framed identity
 * replies, and parameter-set intents whose read-back entries come from params::checkIdentityReply,
 * so later replies can be compared against them. Other slots check that a registration completes
 * on sent(), that a list keeps only a short description, and that a run waiting for its read-back
 * can still be stopped or given up.
 */
#include "engine/operations/Intents.h"
#include "engine/operations/SendRun.h"
#include "engine/params/ParameterRecord.h"
#include "engine/record/ExitCode.h"

#include <QTest>

#include <vector>

// Registers SendIntent with the meta-type system so QTest::addColumn and QFETCH can carry it
// through the data table.
Q_DECLARE_METATYPE(operations::SendIntent)

namespace {

using exchange::Kind;
using exchange::Outcome;

// The identity the handset on the port reports before the send; every run here is built with it,
// so each row's identityBefore is expected to be this value.
const QString kOnPort = QStringLiteral("KRN11B000123");
// The identity a parameter set writes. It differs from kOnPort only in its last digits, so a
// read-back that names kOnPort shows the set was not taken.
const QString kGiven = QStringLiteral("KRN11B000777");

// Builds an STX…ETX identity reply of comma-separated fields: the identity, the call number,
// "0302" and a fixed trailing field. Only the identity and the call number vary between cases.
QByteArray replyOf(const QString& identity, const QByteArray& callNumber) {
    const QByteArray fixed = QByteArray("00050501") + char(0x8f) + char(0x80) + "20060060";
    return "\x02" + identity.toLatin1() + "," + callNumber + ",0302," + fixed + "\x03";
}

// The set a handset answering `reply` holds.
params::ParameterEntries heldBy(const QByteArray& reply) {
    // std::get throws std::bad_variant_access if the strict check refuses the reply. The only
    // reply passed here is a whole replyOf(kGiven, "0301"), which has the shape of the "whole"
    // case that tst_sentframes expects the strict check to accept.
    return std::get<params::CheckedReply>(params::checkIdentityReply(reply)).entries;
}

// A "write" intent that gives kGiven. With readBack, it holds the entries of a handset answering
// kGiven with call number 0301, so a later identity reply can be verified against them. Without
// it, readBack keeps its default, and the run completes on the parameter acknowledgement
// ("identity given, not read back").
operations::SendIntent parameterSet(bool readBack) {
    operations::SendIntent intent;
    intent.command = QStringLiteral("write");
    intent.identityGiven = kGiven;
    intent.file = QStringLiteral("geraet.ini");
    intent.fileSha256 = QStringLiteral("ab12");
    if (readBack)
        intent.readBack = heldBy(replyOf(kGiven, "0301"));
    return intent;
}

// Shorthand for an exchange::Ended whose reply is empty unless one is passed; only identity
// endings carry a reply here.
exchange::Ended end(Kind kind, Outcome outcome, const QByteArray& reply = {}) {
    return {kind, outcome, reply};
}

} // namespace

// Lets a whole ordered sequence of exchange endings sit in a single data column.
Q_DECLARE_METATYPE(std::vector<exchange::Ended>)

// A send's rows come from what it was for and how its exchanges ended: a
// begun row first, then exactly one completion naming it.
class SendRunTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Columns: the intent, the endings in the order they arrive, the expected outcome word, the
    // ExitCode as an int, and the identity the completion row should name afterwards.
    void aRunEndsAsKrnPpWouldKeepIt_data() {
        QTest::addColumn<operations::SendIntent>("intent");
        QTest::addColumn<std::vector<exchange::Ended>>("ends");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("identityAfter");

        // A service intent gives no identity, so identityAfter stays kOnPort in every service row.
        const operations::SendIntent rest = operations::serviceIntent(service::restPosition());
        QTest::newRow("service frame acknowledged")
            << rest << std::vector{end(Kind::Command, Outcome::Acknowledged)}
            << QStringLiteral("Acknowledged") << int(ExitCode::Done) << kOnPort;
        QTest::newRow("service frame refused")
            << rest << std::vector{end(Kind::Command, Outcome::Refused)}
            << QStringLiteral("Refused") << int(ExitCode::Refused) << kOnPort;
        // The identity ending belongs to another request. No row is expected from it, because the
        // test demands exactly one completion. The run then ends on Superseded, which keeps its
        // own word but has NoReply status.
        QTest::newRow("someone else's identity request ends first")
            << rest
            << std::vector{end(Kind::Identity, Outcome::Acknowledged, replyOf(kOnPort, "0301")),
                           end(Kind::Command, Outcome::Superseded)}
            << QStringLiteral("Superseded") << int(ExitCode::NoReply) << kOnPort;
        QTest::newRow("identity given, not read back")
            << parameterSet(false) << std::vector{end(Kind::Parameter, Outcome::Acknowledged)}
            << QStringLiteral("Acknowledged") << int(ExitCode::Done) << kGiven;
        // The read-back names kGiven with call number 0301, exactly what parameterSet(true) holds,
        // so the set counts as Verified with status Done.
        QTest::newRow("read back the same")
            << parameterSet(true)
            << std::vector{end(Kind::Parameter, Outcome::Acknowledged),
                           end(Kind::Identity, Outcome::Acknowledged, replyOf(kGiven, "0301"))}
            << QStringLiteral("Verified") << int(ExitCode::Done) << kGiven;
        // Only the call number differs (0999 instead of 0301). The entries no longer match, so the
        // result is NotVerified, yet identityAfter is still the identity the reply names.
        QTest::newRow("read back another call number")
            << parameterSet(true)
            << std::vector{end(Kind::Parameter, Outcome::Acknowledged),
                           end(Kind::Identity, Outcome::Acknowledged, replyOf(kGiven, "0999"))}
            << QStringLiteral("NotVerified") << int(ExitCode::NotVerified) << kGiven;
        // The handset still answers with its old identity. identityAfter takes the identity from
        // the reply (kOnPort), not the one the intent gave.
        QTest::newRow("read back under the old identity")
            << parameterSet(true)
            << std::vector{end(Kind::Parameter, Outcome::Acknowledged),
                           end(Kind::Identity, Outcome::Acknowledged, replyOf(kOnPort, "0301"))}
            << QStringLiteral("NotVerified") << int(ExitCode::NotVerified) << kOnPort;
        // This reply lacks the fields after the call number. The strict check refuses it, so
        // nothing can be compared and no identity is recorded after.
        QTest::newRow("read back a reply the strict check refuses")
            << parameterSet(true)
            << std::vector{end(Kind::Parameter, Outcome::Acknowledged),
                           end(Kind::Identity, Outcome::Acknowledged, "\x02KRN11B000777,0301\x03")}
            << QStringLiteral("NotVerified") << int(ExitCode::NotVerified) << QString();
        // The set was acknowledged but the read-back got no answer. The run ends NoReply, and the
        // identity afterwards is unknown.
        QTest::newRow("read back unanswered")
            << parameterSet(true)
            << std::vector{end(Kind::Parameter, Outcome::Acknowledged),
                           end(Kind::Identity, Outcome::NoReply)}
            << QStringLiteral("NoReply") << int(ExitCode::NoReply) << QString();
        // A single ending is enough: without an acknowledged set there is no read-back to wait
        // for.
        QTest::newRow("set unanswered: nothing to read back, its identity unknown")
            << parameterSet(true) << std::vector{end(Kind::Parameter, Outcome::NoReply)}
            << QStringLiteral("NoReply") << int(ExitCode::NoReply) << QString();
        // A command ending arrives while the read-back is awaited. The completion is the plain
        // acknowledged set (Done, kGiven), not a verification result.
        QTest::newRow("another send before the read-back")
            << parameterSet(true)
            << std::vector{end(Kind::Parameter, Outcome::Acknowledged),
                           end(Kind::Command, Outcome::Acknowledged)}
            << QStringLiteral("Acknowledged") << int(ExitCode::Done) << kGiven;
    }
    // Runs one data row: builds the run, checks the begun row, then feeds every ending and
    // collects the rows that ended() returns.
    void aRunEndsAsKrnPpWouldKeepIt() {
        QFETCH(operations::SendIntent, intent);
        QFETCH(std::vector<exchange::Ended>, ends);
        QFETCH(QString, outcome);
        QFETCH(int, status);
        QFETCH(QString, identityAfter);

        // The record renders control bytes by name, which is why this frame shows up as
        // <STX>S<ETX> in recordSent.
        const QByteArray frame = "\x02S\x03";
        // The braced triple is port number, device path and adapter serial. The completion is
        // expected to carry port 2 and serial A7. The last argument is the identity already on the
        // port.
        operations::SendRun run(record::kWindowProgram, intent, frame,
                                {2, QStringLiteral("/dev/ttyUSB1"), QStringLiteral("A7")}, kOnPort);
        const record::Row begun = run.begun();
        QVERIFY(begun.begun);
        // The begun row opens the pair, so it points to no earlier row.
        QVERIFY(begun.begunId.isEmpty());
        QCOMPARE(begun.command, intent.command);
        QCOMPARE(begun.recordSent, QStringLiteral("<STX>S<ETX>"));
        QCOMPARE(begun.identityBefore, kOnPort);
        // Until the handset has taken it, the identity a send gives is no
        // more than meant.
        QCOMPARE(begun.identityAfter, intent.identityGiven.isEmpty() ? kOnPort : QString());
        // None of these intents complete on being sent; they wait for exchange endings, so sent()
        // returns nothing here.
        QCOMPARE(run.sent(5), std::nullopt);

        std::vector<record::Row> completions;
        // ended() returns a row only when an ending completes the run. Endings that belong to
        // others, or that only advance to a read-back, yield nothing, and the run is expected to
        // yield no second row afterwards.
        for (const exchange::Ended& ended : ends) {
            if (std::optional<record::Row> row = run.ended(ended, 40))
                completions.push_back(*row);
        }
        QCOMPARE(completions.size(), std::size_t(1));
        const record::Row& done = completions.front();
        QCOMPARE(done.outcome, outcome);
        QCOMPARE(done.status, status);
        QCOMPARE(done.identityAfter, identityAfter);
        QCOMPARE(done.identityBefore, kOnPort);
        // The completion links back through begunId and carries its own id. It keeps the begun
        // row's time, and its duration is the value passed to ended() (40), not a time measured by
        // the run.
        QCOMPARE(done.begunId, begun.id);
        QVERIFY(done.id != begun.id);
        QVERIFY(!done.begun);
        QCOMPARE(done.time, begun.time);
        QCOMPARE(done.durationMs, qint64(40));
        // record::kWindowProgram is expected to be recorded under the program name krn_pp.
        QCOMPARE(done.program, QStringLiteral("krn_pp"));
        QCOMPARE(done.port, 2);
        QCOMPARE(done.adapterSerial, QStringLiteral("A7"));
        QCOMPARE(done.file, intent.file);
        QCOMPARE(done.fileSha256, intent.fileSha256);
    }

    // The windows send the registration without a reply timer.
    void aRegistrationIsSentOnceOut() {
        // The frame already carries a four-star mask where the PIN was. The kept recordSent still
        // shows one star, so not even the mask's length reaches the record. The empty third field
        // leaves the adapter serial blank.
        operations::SendRun run(record::kWindowProgram, operations::registrationIntent(),
                                "AT ^ SOAC****,1\r", {1, QStringLiteral("/dev/ttyUSB0"), {}},
                                kOnPort);
        QCOMPARE(run.begun().recordSent, QStringLiteral("AT ^ SOAC*,1<CR>"));
        // For a registration, sent() itself yields the completion (outcome Sent, status Done),
        // linked to the begun row.
        const std::optional<record::Row> sent = run.sent(0);
        QVERIFY(sent);
        QCOMPARE(sent->outcome, QStringLiteral("Sent"));
        QCOMPARE(sent->status, int(ExitCode::Done));
        QCOMPARE(sent->begunId, run.begun().id);
    }

    // What the record keeps of a list is what krn-pp keeps: its head and its
    // count, the file named in its own columns.
    void aListKeepsItsHeadCountAndFile() {
        // recordSent is built from the first two arguments and the line count, with "Zeile" for
        // one line and "Zeilen" otherwise (37 gives "L:101, 37 Zeilen").
        const operations::SendIntent one =
            operations::listIntent(QStringLiteral("1"), QStringLiteral("01"), 1,
                                   QStringLiteral("basis.txt"), QStringLiteral("cd34"));
        QCOMPARE(one.command, QStringLiteral("list"));
        QCOMPARE(one.recordSent, QStringLiteral("L:101, 1 Zeile"));
        QCOMPARE(one.file, QStringLiteral("basis.txt"));
        // The frame's own bytes differ from recordSent, yet the begun row keeps the intent's short
        // text and the file's hash, not the frame.
        const operations::SendRun run(record::kWindowProgram, one, "\x02L:1010012345678AB\r\x03",
                                      {1, QStringLiteral("/dev/ttyUSB0"), {}}, kOnPort);
        QCOMPARE(run.begun().recordSent, QStringLiteral("L:101, 1 Zeile"));
        QCOMPARE(run.begun().fileSha256, QStringLiteral("cd34"));
        QCOMPARE(operations::listIntent(QStringLiteral("1"), QStringLiteral("01"), 37, {}, {})
                     .recordSent,
                 QStringLiteral("L:101, 37 Zeilen"));
    }

    void aRunGivenUpOrStoppedSaysSo() {
        // A read-back intent, so the parameter acknowledgement alone completes nothing and the run
        // goes on waiting for the identity reply.
        operations::SendRun run(record::kWindowProgram, parameterSet(true), "\x02P:…\x03",
                                {1, QStringLiteral("/dev/ttyUSB0"), {}}, kOnPort);
        QCOMPARE(run.ended(end(Kind::Parameter, Outcome::Acknowledged), 10), std::nullopt);
        QVERIFY(run.waitsForReadBack());
        // Stopping is still possible while the run waits. stopped() and givenUp() each return a
        // completion directly instead of an optional.
        const record::Row stopped = run.stopped(20);
        QCOMPARE(stopped.outcome, QStringLiteral("Stopped"));
        QCOMPARE(stopped.status, int(ExitCode::Stopped));
        // givenUp() takes the outcome to record; Cancelled keeps its own word.
        const record::Row cancelled = run.givenUp(Outcome::Cancelled, 20);
        QCOMPARE(cancelled.outcome, QStringLiteral("Cancelled"));
    }
};

// GUI-less main: only a core application is created. The .moc include is needed because the
// Q_OBJECT class is declared in this .cpp.
QTEST_GUILESS_MAIN(SendRunTest)
#include "tst_sendrun.moc"
