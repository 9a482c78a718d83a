/*
 * Checks exchange::Exchange, the machine that turns send requests, arriving bytes and port or
 * timer events into writes, timer starts and stops, shown replies and exchange endings. Each row
 * of the data test is a list of deferred Steps fed in order to one machine. Each step's returned
 * actions are rendered into one line, so a row also fixes what a step must not do. wire::logLine
 * renders bytes with named control characters so the expected texts stay readable. Further tests
 * check the buffer accessors after chosen events, and that the receive buffer stays within
 * kReceiveLimit under a flood.
 */
#include "engine/link/Exchange.h"
#include "engine/link/Wire.h"

#include <QTest>

#include <functional>

using namespace std::chrono_literals;
using exchange::Kind;

namespace {

using Step = std::function<exchange::Event()>;

// Steps are built when a row is written but called only when the test runs. The lambda captures by
// value so the frame outlives the row's temporaries. A timeout of nullopt sends without starting a
// timer.
Step send(Kind kind, const QByteArray& frame,
          std::optional<std::chrono::milliseconds> timeout = std::nullopt) {
    return [=] { return exchange::Event{exchange::Send{kind, frame, timeout}}; };
}
Step command(const QByteArray& frame) {
    // Commands wait 3000 ms, the "start 3000" in the expected texts.
    return send(Kind::Command, frame, 3000ms);
}
Step identityRequest() {
    // The identity request waits 2000 ms; the rows show it is also preceded by discarding pending
    // input.
    return send(Kind::Identity, "\x02P?\x03", 2000ms);
}
// With traceOn set, an acknowledgement is shown as a log line yet still ends the exchange.
Step bytes(const QByteArray& received, bool traceOn = false) {
    return [=] { return exchange::Event{exchange::Bytes{received, traceOn}}; };
}
// For events without a payload; E is default-constructed.
template <class E> Step happened() {
    return [] { return exchange::Event{E{}}; };
}

// Short words for the reply kinds in expected texts; "?" covers a value outside the four cases.
const char* replyKindName(wire::ReplyKind kind) {
    switch (kind) {
    case wire::ReplyKind::AckOk:
        return "ack";
    case wire::ReplyKind::AckFailed:
        return "nak";
    case wire::ReplyKind::DroppedStxReply:
        return "dropped";
    case wire::ReplyKind::LogLine:
        return "line";
    }
    return "?";
}

// Texts compared as UTF-8, so the rows can be written as plain literals.
QByteArray shown(const QByteArray& bytes) {
    // Control characters appear by name, as in <STX>, so expected texts need no escapes.
    return wire::logLine(bytes, wire::controlCharNames()).toUtf8();
}

// Renders one text per action. Ended is trimmed so an ending with an empty reply leaves no
// trailing space, as in "end Command NoReply".
QString render(const exchange::Action& action) {
    return std::visit(
        [](const auto& a) -> QString {
            using A = std::decay_t<decltype(a)>;
            if constexpr (std::is_same_v<A, exchange::Write>) {
                return QStringLiteral("write ") + QString::fromUtf8(shown(a.bytes));
            } else if constexpr (std::is_same_v<A, exchange::DiscardInput>) {
                return QStringLiteral("discard");
            } else if constexpr (std::is_same_v<A, exchange::StartTimer>) {
                return QStringLiteral("start %1").arg(a.interval.count());
            } else if constexpr (std::is_same_v<A, exchange::StopTimer>) {
                return QStringLiteral("stop");
            } else if constexpr (std::is_same_v<A, exchange::ShowReply>) {
                // " etx" marks a reply cut at its ETX; replies cut at a CR show without it.
                return QStringLiteral("show %1%2 %3")
                    .arg(QString::fromUtf8(shown(a.reply)),
                         a.cutAtEtx ? QStringLiteral(" etx") : QString(),
                         QLatin1String(replyKindName(a.kind)));
            } else if constexpr (std::is_same_v<A, exchange::Ended>) {
                return QStringLiteral("end %1 %2 %3")
                    .arg(QLatin1String(exchange::kindName(a.kind)),
                         QLatin1String(exchange::outcomeName(a.outcome)),
                         QString::fromUtf8(shown(a.reply)))
                    .trimmed();
            } else {
                // Any remaining alternative is a refusal: one while an identity wait is under way,
                // the other while a list leaves the port.
                return a.reason == exchange::Refusal::Waiting ? QStringLiteral("refuse waiting")
                                                              : QStringLiteral("refuse list");
            }
        },
        action);
}

// What one event made the machine do, actions joined by " · ".
QByteArray run(exchange::Exchange& machine, const Step& step) {
    // An event with no actions gives an empty line, which the rows expect as "".
    QStringList done;
    for (const exchange::Action& action : machine.handle(step()))
        done.append(render(action));
    return done.join(QStringLiteral(" · ")).toUtf8();
}

} // namespace

// Each row: the events fed in order, and for each what the machine answered.
class ExchangeTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void eventsAndActions_data() {
        QTest::addColumn<QList<Step>>("steps");
        QTest::addColumn<QList<QByteArray>>("expected");
        const auto row = [](const char* name, QList<Step> steps, QList<QByteArray> expected) {
            QTest::newRow(name) << steps << expected;
        };
        const QByteArray ack("\x02\x06\x03");
        const QByteArray nak("\x02\x15\x03");
        // What every command row expects first: the timer starts before the frame is written.
        const QByteArray sent("start 3000 · write <STX>S<ETX>");

        row("acknowledged", {command("\x02S\x03"), bytes(ack)},
            {sent,
             "stop · show <STX><ACK><ETX> etx ack · end Command Acknowledged <STX><ACK><ETX>"});
        row("refused", {command("\x02S\x03"), bytes(nak)},
            {sent, "stop · show <STX><NAK><ETX> etx nak · end Command Refused <STX><NAK><ETX>"});
        // The first half yields nothing; the exchange ends only when the ETX arrives.
        row("acknowledgement split over two arrivals",
            {command("\x02S\x03"), bytes("\x02"), bytes("\x06\x03")},
            {sent, "",
             "stop · show <STX><ACK><ETX> etx ack · end Command Acknowledged <STX><ACK><ETX>"});
        // Framed replies other than ACK or NAK are shown as dropped and end the command
        // Unreadable.
        row("a framed reply that is neither ACK nor NAK",
            {command("\x02S\x03"), bytes("\x02"
                                         "ERR\x03")},
            {sent, "stop · show <STX>ERR<ETX> etx dropped · end Command Unreadable <STX>ERR<ETX>"});
        row("an empty frame", {command("\x02S\x03"), bytes("\x02\x03")},
            {sent, "stop · show <STX><ETX> etx dropped · end Command Unreadable <STX><ETX>"});
        // Bytes before the STX stay in the reply, so the frame is shown as a line and the command
        // ends Unreadable, not Acknowledged.
        row("noise in front of the acknowledgement",
            {command("\x02S\x03"), bytes("xyz\x02\x06\x03")},
            {sent, "stop · show xyz<STX><ACK><ETX> etx line · end Command Unreadable "
                   "xyz<STX><ACK><ETX>"});
        row("no reply", {command("\x02S\x03"), happened<exchange::TimerExpired>()},
            {sent, "end Command NoReply"});
        // Once NoReply has ended the command, a late ACK is still shown but ends nothing.
        row("a reply after the time-out is shown, and ends nothing",
            {command("\x02S\x03"), happened<exchange::TimerExpired>(), bytes(ack)},
            {sent, "end Command NoReply", "show <STX><ACK><ETX> etx ack"});
        row("a stale timer expiry changes nothing",
            {command("\x02S\x03"), bytes(ack), happened<exchange::TimerExpired>()},
            {sent, "stop · show <STX><ACK><ETX> etx ack · end Command Acknowledged <STX><ACK><ETX>",
             ""});
        // Lines are cut at each CR across arrivals and shown without ending the command; "TRC"
        // waits for " 2\r" to complete it.
        row("text lines are logged and do not end the exchange",
            {command("\x02S\x03"), bytes("TRC 1\rTRC"), bytes(" 2\r"), bytes(ack)},
            {sent, "show TRC 1<CR> line", "show TRC 2<CR> line",
             "stop · show <STX><ACK><ETX> etx ack · end Command Acknowledged <STX><ACK><ETX>"});
        // The buffered bytes are cut at the CR, so the acknowledgement is shown inside a dropped
        // line, the command stays open and the timer ends it.
        row("a CR buffered after the acknowledgement wins over its ETX",
            {command("\x02S\x03"), bytes("\x02\x06\x03TRC\r"), happened<exchange::TimerExpired>()},
            {sent, "show <STX><ACK><ETX>TRC<CR> dropped", "end Command NoReply"});
        row("with the trace on the acknowledgement is logged and still ends it",
            {command("\x02T=0\x03"), bytes(ack, true)},
            {"start 3000 · write <STX>T=0<ETX>",
             "stop · show <STX><ACK><ETX> etx line · end Command Acknowledged <STX><ACK><ETX>"});
        // The second command ends the first as Superseded with its half reply. The rest of the
        // split ACK then arrives as the second command's reply and ends it Unreadable, and the
        // full ACK after that is only shown.
        row("a later send supersedes the exchange and drops its half reply",
            {command("\x02S\x03"), bytes("\x02"), command("\x02V1\x03"), bytes("\x06\x03"),
             bytes(ack)},
            {sent, "", "stop · end Command Superseded <STX> · start 3000 · write <STX>V1<ETX>",
             "stop · show <ACK><ETX> etx line · end Command Unreadable <ACK><ETX>",
             "show <STX><ACK><ETX> etx ack"});
        // Without a timeout the AT command is written without a timer, and its OK line does not
        // end the command still awaiting its ACK.
        row("an AT command without a timer leaves the exchange under way",
            {command("\x02S\x03"), send(Kind::AtCommand, "AT\r"), bytes("OK\r"), bytes(ack)},
            {sent, "write AT<CR>", "show OK<CR> line",
             "stop · show <STX><ACK><ETX> etx ack · end Command Acknowledged <STX><ACK><ETX>"});
        // With a timer the echoed line is shown first, then OK ends the AT command Acknowledged.
        row("an AT command with a timer ends at OK",
            {send(Kind::AtCommand, "AT ^ SOAC1,1\r", 3000ms), bytes("AT ^ SOAC1,1\rOK\r")},
            {"start 3000 · write AT ^ SOAC1,1<CR>",
             "show AT ^ SOAC1,1<CR> line · stop · show OK<CR> line · end AtCommand Acknowledged "
             "OK<CR>"});
        row("an AT command with a timer is refused by ERROR",
            {send(Kind::AtCommand, "AT\r", 3000ms), bytes("ERROR\r")},
            {"start 3000 · write AT<CR>",
             "stop · show ERROR<CR> line · end AtCommand Refused ERROR<CR>"});
        row("the parameter record", {send(Kind::Parameter, "\x02P:x\x03", 2000ms), bytes(ack)},
            {"start 2000 · write <STX>P:x<ETX>",
             "stop · show <STX><ACK><ETX> etx ack · end Parameter Acknowledged <STX><ACK><ETX>"});
        // A failed write stops the timer and ends the command PortError.
        row("a write that failed", {command("\x02S\x03"), happened<exchange::WriteFailed>()},
            {sent, "stop · end Command PortError"});
        row("a hang-up after half a reply",
            {command("\x02S\x03"), bytes("\x02"), happened<exchange::PortLost>()},
            {sent, "", "stop · end Command PortError <STX>"});
        // With nothing pending, a hang-up yields no actions.
        row("a hang-up with nothing under way", {happened<exchange::PortLost>()}, {""});

        const QByteArray identity("\x02KRN11M000123,0,0,00050501\x8f\x80"
                                  "05015015\x03");
        // An identity request discards pending input before starting its timer and writing.
        const QByteArray requested("discard · start 2000 · write <STX>P?<ETX>");
        // A CR inside the identity reply does not cut it; the whole frame, CR included, is the
        // reply.
        row("identity reply in pieces, nothing cut on the way",
            {identityRequest(), bytes(identity.left(5) + "\r"), bytes(identity.mid(5))},
            {requested, "",
             "stop · end Identity Acknowledged " +
                 shown(identity.left(5) + "\r" + identity.mid(5))});
        row("identity reply accepted", {identityRequest(), bytes(identity)},
            {requested, "stop · end Identity Acknowledged " + shown(identity)});
        // This short reply ends the identity exchange Unreadable.
        row("identity reply of 9 characters", {identityRequest(), bytes("\x02KRN11B0\x03")},
            {requested, "stop · end Identity Unreadable <STX>KRN11B0<ETX>"});
        row("identity request unanswered", {identityRequest(), happened<exchange::TimerExpired>()},
            {requested, "end Identity NoReply"});
        // Every kind of send during the identity wait is refused, and the wait still ends on its
        // reply.
        row("a send during the wait is refused",
            {identityRequest(), command("\x02S\x03"), send(Kind::AtCommand, "AT\r"),
             send(Kind::Calibration, "\x01(LA)\x03", 2000ms), bytes(identity)},
            {requested, "refuse waiting", "refuse waiting", "refuse waiting",
             "stop · end Identity Acknowledged " + shown(identity)});
        // Cancel ends the wait with what has arrived. The later bytes join that remainder and are
        // only shown, as dropped.
        row("a cancel gives the wait up; the rest of the reply is only shown",
            {identityRequest(), bytes("\x02KRN"), happened<exchange::Cancel>(), bytes("11\x03")},
            {requested, "", "stop · end Identity Cancelled <STX>KRN",
             "show <STX>KRN11<ETX> etx dropped"});
        // ClearReceive during the identity wait keeps the half reply, unlike outside the wait in
        // the last row.
        row("clearing the receive during the wait keeps the half reply",
            {identityRequest(), bytes(identity.left(7)), happened<exchange::ClearReceive>(),
             bytes(identity.mid(7))},
            {requested, "", "", "stop · end Identity Acknowledged " + shown(identity)});
        row("a hang-up during the wait", {identityRequest(), happened<exchange::PortLost>()},
            {requested, "stop · end Identity PortError"});
        // Nothing was received, so the superseded command ends with an empty reply.
        row("the request supersedes a send under way", {command("\x02S\x03"), identityRequest()},
            {sent, "stop · end Command Superseded · discard · start 2000 · write <STX>P?<ETX>"});

        // Calibration, like the identity request, discards pending input before its timer and
        // write.
        const QByteArray calibrating("discard · start 2000 · write <SOH>(LA)<ETX>");
        const Step calibration = send(Kind::Calibration, "\x01(LA)\x03", 2000ms);
        // A calibration is acknowledged only when a value follows the ACK; a bare ACK ends it
        // Unreadable.
        row("calibration value",
            {calibration, bytes("\x02\x06"
                                "3<\x03")},
            {calibrating, "stop · end Calibration Acknowledged <STX><ACK>3<<ETX>"});
        row("calibration refused", {calibration, bytes(nak)},
            {calibrating, "stop · end Calibration Refused <STX><NAK><ETX>"});
        row("calibration acknowledged without a value", {calibration, bytes(ack)},
            {calibrating, "stop · end Calibration Unreadable <STX><ACK><ETX>"});

        // A second list before OutputDrained is refused. After draining, a new list supersedes the
        // first and restarts its 2019 ms timer.
        const Step list = send(Kind::List, "\x02L:101:AB\x03", 2019ms);
        row("a list while the last one still leaves the port",
            {list, list, happened<exchange::OutputDrained>(), list},
            {"start 2019 · write <STX>L:101:AB<ETX>", "refuse list", "",
             "stop · end List Superseded · start 2019 · write <STX>L:101:AB<ETX>"});
        // Nothing queues behind a list: its reply could not be told from the
        // list's, and its timer would run while it waits in the queue.
        row("every sender while a list leaves the port",
            {list, command("\x02S\x03"), send(Kind::Parameter, "\x02P:K\x03", 2000ms),
             identityRequest(), send(Kind::AtCommand, "AT\r", std::nullopt), bytes(ack)},
            {"start 2019 · write <STX>L:101:AB<ETX>", "refuse list", "refuse list", "refuse list",
             "refuse list",
             "stop · show <STX><ACK><ETX> etx ack · end List Acknowledged <STX><ACK><ETX>"});
        // Once the list is drained, a command ends it as Superseded and starts its own 3000 ms
        // wait.
        row("a sender once the list is out takes over its wait",
            {list, happened<exchange::OutputDrained>(), command("\x02S\x03")},
            {"start 2019 · write <STX>L:101:AB<ETX>", "",
             "stop · end List Superseded · start 3000 · write <STX>S<ETX>"});
        // After the list ended, the hang-up has nothing to end, and a next list is sent without
        // superseding anything.
        row("a hang-up ends what was going out, with nothing awaited",
            {list, bytes(ack), happened<exchange::PortLost>(), list},
            {"start 2019 · write <STX>L:101:AB<ETX>",
             "stop · show <STX><ACK><ETX> etx ack · end List Acknowledged <STX><ACK><ETX>", "",
             "start 2019 · write <STX>L:101:AB<ETX>"});
        // Outside an identity wait, ClearReceive drops the STX, so the rest reads as an unframed
        // line and the command ends Unreadable.
        row("clearing the receive drops a half reply",
            {command("\x02S\x03"), bytes("\x02"), happened<exchange::ClearReceive>(),
             bytes("\x06\x03")},
            {sent, "", "", "stop · show <ACK><ETX> etx line · end Command Unreadable <ACK><ETX>"});
    }
    // Uses a fresh machine per row; one output line is collected per step and the whole list is
    // compared at once.
    void eventsAndActions() {
        QFETCH(QList<Step>, steps);
        QFETCH(QList<QByteArray>, expected);
        exchange::Exchange machine;
        QList<QByteArray> done;
        for (const Step& step : steps)
            done.append(run(machine, step));
        QCOMPARE(done, expected);
    }

    // lastReply holds the last cut line, "TRC\r", while the unterminated "half" stays in
    // receiveBuffer, and a time-out keeps that buffer. A new identity request clears replyTimedOut
    // and sets waiting until its reply arrives.
    void theBufferNamesOfTheLinkFollowTheExchange() {
        exchange::Exchange machine;
        run(machine, command("\x02S\x03"));
        run(machine, bytes("TRC\rhalf"));
        QCOMPARE(machine.lastReply(), QByteArray("TRC\r"));
        QCOMPARE(machine.receiveBuffer(), QByteArray("half"));
        run(machine, happened<exchange::TimerExpired>());
        QVERIFY(machine.replyTimedOut());
        QCOMPARE(machine.receiveBuffer(), QByteArray("half"));

        run(machine, identityRequest());
        QVERIFY(!machine.replyTimedOut());
        QVERIFY(machine.waiting());
        run(machine, bytes("\x02KRN11B000123,\x03"));
        QVERIFY(!machine.waiting());
        // The polled reply stays for the caller to take apart.
        QCOMPARE(machine.receiveBuffer(), QByteArray("\x02KRN11B000123,\x03"));
    }

    // A flood without terminators keeps only its newest characters, so the
    // reply at its end is still cut whole.
    void aFloodIsBounded() {
        // Eight chunks of a quarter of the limit each add up to twice kReceiveLimit, yet the
        // buffer ends exactly at the limit.
        exchange::Exchange machine;
        run(machine, command("\x02S\x03"));
        const QByteArray noise(exchange::Exchange::kReceiveLimit / 4, 'x');
        for (int i = 0; i < 8; ++i)
            run(machine, bytes(noise));
        QCOMPARE(machine.receiveBuffer().size(), exchange::Exchange::kReceiveLimit);
        // The ACK lands behind the kept 'x' characters, so it is cut whole but the command ends
        // Unreadable, and nothing remains pending.
        const QByteArray ended = run(machine, bytes("\x02\x06\x03"));
        QVERIFY(ended.endsWith("<STX><ACK><ETX>"));
        QVERIFY(ended.contains("end Command Unreadable"));
        QVERIFY(!machine.pending());
    }
};

// Runs the tests without creating an application object.
QTEST_APPLESS_MAIN(ExchangeTest)
#include "tst_exchange.moc"
