/*
 * Checks the shared vocabulary of sends and their record rows. The service command table must have
 * no repeated frame or name, and record::endRow must map each exchange::Outcome to an outcome word
 * and a krn_pp exit status. record::recordSent must keep a registration with its PIN replaced by
 * one star. The lenient windows check of an identity reply may accept what the two strict checks
 * refuse, while the strict checks must agree with each other.
 */
#include "engine/link/ServiceCommands.h"
#include "engine/params/ParameterRecord.h"
#include "engine/record/ExitCode.h"
#include "engine/record/SendRow.h"

#include <QTest>

#include <algorithm>
#include <optional>

// These registrations let the enum values and the optional PIN travel through QTest data columns.
Q_DECLARE_METATYPE(exchange::Outcome)
Q_DECLARE_METATYPE(ExitCode)
Q_DECLARE_METATYPE(std::optional<QByteArray>)

namespace {

// Wraps a payload in STX and ETX as a serial frame is sent.
QByteArray framed(const QByteArray& payload) {
    return "\x02" + payload + "\x03";
}

} // namespace

// Both programs name their sends alike and keep them alike in the production
// record.
class SentFramesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // For each command, count_if counts the commands whose frame or name equals its own. The
    // command itself always counts once, so any count other than 1 reveals a repeated frame or a
    // repeated name.
    void theServiceTableNamesEachFrameOnce() {
        const QList<service::Command> commands = service::senderCommands();
        for (const service::Command& command : commands) {
            const qsizetype sharing = std::count_if(
                commands.cbegin(), commands.cend(), [&](const service::Command& other) {
                    return other.frame == command.frame || other.name == command.name;
                });
            QCOMPARE(sharing, qsizetype(1));
        }
    }

    // Superseded and Cancelled each keep their own word but share NoReply status, as does a real
    // missing reply.
    void anOutcomeEndsARowWithKrnPpsStatus_data() {
        QTest::addColumn<exchange::Outcome>("outcome");
        QTest::addColumn<QString>("word");
        QTest::addColumn<ExitCode>("status");
        using enum exchange::Outcome;
        QTest::newRow("acknowledged")
            << Acknowledged << QStringLiteral("Acknowledged") << ExitCode::Done;
        QTest::newRow("refused") << Refused << QStringLiteral("Refused") << ExitCode::Refused;
        QTest::newRow("no reply") << NoReply << QStringLiteral("NoReply") << ExitCode::NoReply;
        QTest::newRow("unreadable")
            << Unreadable << QStringLiteral("Unreadable") << ExitCode::InvalidReply;
        QTest::newRow("port error")
            << PortError << QStringLiteral("PortError") << ExitCode::PortError;
        QTest::newRow("superseded")
            << Superseded << QStringLiteral("Superseded") << ExitCode::NoReply;
        QTest::newRow("cancelled") << Cancelled << QStringLiteral("Cancelled") << ExitCode::NoReply;
    }
    void anOutcomeEndsARowWithKrnPpsStatus() {
        QFETCH(exchange::Outcome, outcome);
        QFETCH(QString, word);
        QFETCH(ExitCode, status);
        // sendRow fills program, command and port fields. endRow then adds outcome, status and
        // duration, and the checks below show it leaves the sendRow fields as they were.
        record::Row row =
            record::sendRow(record::kWindowProgram, QStringLiteral("service rest"),
                            {3, QStringLiteral("/dev/ttyUSB2"), QStringLiteral("A1")});
        record::endRow(row, outcome, 250);
        QCOMPARE(row.outcome, word);
        QCOMPARE(row.status, int(status));
        QCOMPARE(row.durationMs, qint64(250));
        QCOMPARE(row.program, QStringLiteral("krn_pp"));
        QCOMPARE(row.command, QStringLiteral("service rest"));
        QCOMPARE(row.port, 3);
        QCOMPARE(row.device, QStringLiteral("/dev/ttyUSB2"));
        QCOMPARE(row.adapterSerial, QStringLiteral("A1"));
    }

    // The pin column is either a known PIN or nullopt, in which case recordSent has to find the
    // PIN in the frame itself.
    void theRecordKeepsNoPin_data() {
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<std::optional<QByteArray>>("pin");
        QTest::addColumn<QString>("kept");
        QTest::newRow("PIN known")
            << QByteArray("AT ^ SOAC1234,1\r") << std::optional<QByteArray>("1234")
            << QStringLiteral("AT ^ SOAC*,1<CR>");
        QTest::newRow("PIN learnt from the frame")
            << QByteArray("AT ^ SOAC98765432,1\r") << std::optional<QByteArray>()
            << QStringLiteral("AT ^ SOAC*,1<CR>");
        // A known PIN may contain the comma that otherwise ends it. Here all of "1,12" becomes one
        // star, leaving ",1" rather than ",12,1".
        QTest::newRow("PIN holding the end of the command")
            << QByteArray("AT ^ SOAC1,12,1") << std::optional<QByteArray>("1,12")
            << QStringLiteral("AT ^ SOAC*,1");
        // A known empty PIN leaves nothing to hide, so no star appears; when the PIN must be
        // learnt, an empty one still gets a star.
        QTest::newRow("empty PIN known: nothing to hide")
            << QByteArray("AT ^ SOAC,1") << std::optional<QByteArray>("")
            << QStringLiteral("AT ^ SOAC,1");
        QTest::newRow("empty PIN learnt")
            << QByteArray("AT ^ SOAC,1") << std::optional<QByteArray>()
            << QStringLiteral("AT ^ SOAC*,1");
        // A frame that is no registration is kept whole, with STX, ETX and CR written as <STX>,
        // <ETX> and <CR>.
        QTest::newRow("no registration")
            << framed("V1") << std::optional<QByteArray>() << QStringLiteral("<STX>V1<ETX>");
    }
    void theRecordKeepsNoPin() {
        QFETCH(QByteArray, frame);
        QFETCH(std::optional<QByteArray>, pin);
        QFETCH(QString, kept);
        QCOMPARE(record::recordSent(frame, pin), kept);
    }

    // The windows take what names a KRN handset; what is printed, sent on or
    // recorded must be a whole reply.
    void twoReadingsOfAnIdentityReply_data() {
        // Judging from the rows, the windows accept a reply that the strict checks refuse when the
        // identity has another form, fields are missing or the ETX is missing. All three refuse
        // the four last cases.
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("windows");
        QTest::addColumn<bool>("strict");
        const QByteArray fixed = QByteArray("00050501") + char(0x8f) + char(0x80) + "20060060";
        QTest::newRow("whole") << framed("KRN11B000123,0301,0302," + fixed) << true << true;
        QTest::newRow("identity of another form")
            << framed("KRN99X12,0301,0302," + fixed) << true << false;
        QTest::newRow("fields missing") << framed("KRN11B000123,0301") << true << false;
        QTest::newRow("no ETX") << QByteArray("\x02KRN11B000123,0,0,") + fixed << true << false;
        QTest::newRow("nine characters") << framed("KRN11B,") << false << false;
        QTest::newRow("no comma") << framed("KRN11B000123") << false << false;
        QTest::newRow("comma inside KRN") << framed("KR,N11B000123") << false << false;
        QTest::newRow("not KRN") << framed("XRN11B000123,0301,0302," + fixed) << false << false;
    }
    void twoReadingsOfAnIdentityReply() {
        QFETCH(QByteArray, reply);
        QFETCH(bool, windows);
        QFETCH(bool, strict);
        // wire::judgeIdentityReply and params::checkIdentityReply both take the strict reading and
        // must agree on every row.
        QCOMPARE(wire::acceptedByWindows(reply), windows);
        QCOMPARE(std::holds_alternative<wire::IdentityReply>(wire::judgeIdentityReply(reply)),
                 strict);
        QCOMPARE(std::holds_alternative<params::CheckedReply>(params::checkIdentityReply(reply)),
                 strict);
    }
};

// No widgets needed; a core application suffices.
QTEST_GUILESS_MAIN(SentFramesTest)
#include "tst_sentframes.moc"
