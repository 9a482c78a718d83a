/*
 * Tests the EmpfangP exchange of WindowExchanges. Each test maps a SimulatedHandset or
 * AnsweringTerminal to port 1, starts the main window and calls EmpfangP. The call has finished
 * its exchange by the time it returns. The tests then check the device option, the received
 * buffer, the status text, the window title, beeps, messages and the reply timer. The cases are
 * accepted, fragmented, rejected, silent and unreachable handsets, bytes left over from before the
 * port opened, and a rejection that follows an accepted reply.
 */
#include "AnsweringTerminal.h"
#include "MessageRecorder.h"
#include "SimulatedHandset.h"
#include "ToolSession.h"

#include "engine/link/DeviceLink.h"
#include "engine/link/LinkTraffic.h"
#include "engine/shared/Allgemein.h"
#include "windows/controls/WindowExchanges.h"
#include "windows/main/Start.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

class EmpfangPTest : public QObject {
    Q_OBJECT

private:
    MessageRecorder* recorder_ = nullptr;

    // The mapping comes before the main window starts, so the link finds the handset under port 1.
    Start* startAgainst(const SimulatedHandset& handset) {
        handset.useAsPort(1);
        Start* start = session::startMainWindow(false);
        return start;
    }

private Q_SLOTS:
    // Each test gets its own recorder, so messages and beeps are counted per test.
    void init() { recorder_ = new MessageRecorder; }
    void cleanup() {
        session::endAll();
        delete recorder_;
    }

    void anAcceptedReplySetsTheOptionAndShowsIt() {
        // The handset answers with option M and serial 4711, which the reply carries as
        // KRN11M004711.
        SimulatedHandset handset({QStringLiteral("--option"), QStringLiteral("M"),
                                  QStringLiteral("--serial"), QStringLiteral("4711")});
        Start* start = startAgainst(handset);
        QSignalSpy accepted(&start->exchanges(), &WindowExchanges::identityAccepted);
        start->exchanges().EmpfangP();

        // The accepted reply opened the parameter window, whose load ran its
        // own complete exchange inside this one.
        QCOMPARE(accepted.size(), 2);
        QCOMPARE(session::exchanges().deviceOption(), QStringLiteral("M"));
        QVERIFY(session::link().RxBuffer().startsWith("\x02KRN11M004711,"));
        QVERIFY(session::link().RxBuffer().endsWith('\x03'));
        // The nested load's frame comes after the identity exchange.
        QCOMPARE(session::link().lastFrame(), QByteArray("\x02P?\x03"));
        QCOMPARE(start->statusText(), QStringLiteral("Seriennummer / Parameter empfangen"));
        QCOMPARE(start->windowTitle(), QStringLiteral("  KRN_PP   (Option M)"));
        // Once both exchanges have ended, no reply timer is left running.
        QVERIFY(!start->link().replyTimerRunning());
        QVERIFY(recorder_->messages().isEmpty());
        // Nothing of the exchange is logged.
        QVERIFY(start->traffic().log().text().isEmpty());
    }

    void fragmentedRepliesAreCollected() {
        // With --fragment the reply arrives in pieces, which must be collected into one frame
        // before it is checked.
        SimulatedHandset handset(
            {QStringLiteral("--fragment"), QStringLiteral("--option"), QStringLiteral("D")});
        Start* start = startAgainst(handset);
        start->exchanges().EmpfangP();
        QCOMPARE(session::exchanges().deviceOption(), QStringLiteral("D"));
    }

    // A reply that is too short gives a transfer error, and an identity that is not a KRN one
    // gives the serial-number status.
    void rejectedRepliesBeepAndSayWhy_data() {
        QTest::addColumn<QString>("option");
        QTest::addColumn<QString>("status");
        QTest::newRow("nine characters")
            << QStringLiteral("--short-reply") << QStringLiteral("Fehler Datenübertragung");
        QTest::newRow("not KRN") << QStringLiteral("--bad-identity")
                                 << QStringLiteral("Keine gültige Seriennummer");
    }
    void rejectedRepliesBeepAndSayWhy() {
        QFETCH(QString, option);
        QFETCH(QString, status);
        SimulatedHandset handset({option, QStringLiteral("--option"), QStringLiteral("D")});
        Start* start = startAgainst(handset);
        QSignalSpy accepted(&start->exchanges(), &WindowExchanges::identityAccepted);
        start->exchanges().EmpfangP();

        QCOMPARE(start->statusText(), status);
        // A rejection beeps once, accepts nothing, and leaves the option empty and the title
        // without it.
        QCOMPARE(recorder_->beeps(), 1);
        QCOMPARE(accepted.size(), 0);
        QCOMPARE(session::exchanges().deviceOption(), QString());
        QCOMPARE(start->windowTitle(), QStringLiteral("  KRN_PP"));
    }

    void aRejectedReplyKeepsTheOptionOfTheLastAcceptedOne() {
        AnsweringTerminal line;
        // The first reply carries identity KRN11B with parameters and is accepted as option B.
        line.setIdentityReply("\x02KRN11B000042,0,0,00050501\x8f\x80"
                              "05015015\x03");
        line.useAsPort(1);
        Start* start = session::startMainWindow(false);
        start->exchanges().EmpfangP();
        QCOMPARE(session::exchanges().deviceOption(), QStringLiteral("B"));

        // A bare identity with no parameters is rejected, and option B from the earlier reply
        // stays in force.
        line.setIdentityReply("\x02KRN11D004711\x03");
        start->exchanges().EmpfangP();

        QCOMPARE(start->statusText(), QStringLiteral("Keine gültige Seriennummer"));
        QCOMPARE(session::exchanges().deviceOption(), QStringLiteral("B"));
        QCOMPARE(start->windowTitle(), QStringLiteral("  KRN_PP   (Option B)"));
    }

    void aSilentHandsetTimesOutAfterTwoSeconds() {
        SimulatedHandset handset({QStringLiteral("--silent")});
        Start* start = startAgainst(handset);
        QElapsedTimer waited;
        waited.start();
        start->exchanges().EmpfangP();

        // The identity request has the short reply timer, not the 3 s of Senden.
        QVERIFY2(waited.elapsed() >= 1950 && waited.elapsed() < 2800,
                 qPrintable(QString::number(waited.elapsed())));
        QVERIFY(session::link().ReplyTimedOut());
        // A time-out shows one message and no beep, unlike a rejection, and leaves the status
        // empty.
        QCOMPARE(recorder_->messages(),
                 (QList<MessageRecorder::Message>{
                     {QStringLiteral("Fehler: Time-Out"), QStringLiteral("Datenübertragung")}}));
        QCOMPARE(recorder_->beeps(), 0);
        QCOMPARE(start->statusText(), QString());
    }

    void bytesQueuedAtTheDeviceBeforeTheOpenAreDiscarded() {
        AnsweringTerminal line;
        line.setIdentityReply("\x02KRN11M000042,0,0,00050501\x8f\x80"
                              "05015015\x03");
        line.useAsPort(1);
        Start* start = session::startMainWindow(true);
        // The port is closed so the unasked bytes wait at the device.
        start->link().closePort();
        line.sendUnasked("TRC 000001 BS1 RSSI -60\r\x02");
        // The 50 ms give the bytes time to land before EmpfangP opens the port.
        QTest::qWait(50);
        start->exchanges().EmpfangP();

        // The leftover bytes are not taken as part of the reply: the exchange succeeds with no
        // beep.
        QCOMPARE(start->statusText(), QStringLiteral("Seriennummer / Parameter empfangen"));
        QCOMPARE(session::exchanges().deviceOption(), QStringLiteral("M"));
        QCOMPARE(recorder_->beeps(), 0);
    }

    void aClosedPortWithoutDeviceIsReportedNotAwaited() {
        SimulatedHandset handset;
        Start* start = startAgainst(handset);
        start->link().closePort();
        // Port 1 now points at a path that does not exist, so EmpfangP cannot reopen it.
        qputenv("KRN_PP_COM1", "/dev/krn-pp-no-such-device");
        start->exchanges().EmpfangP();

        QCOMPARE(recorder_->messages(), (QList<MessageRecorder::Message>{
                                            {QStringLiteral("Schnittstelle nicht verfügbar !"),
                                             QStringLiteral("Datenübertragung")}}));
        // The failure is reported at once; no time-out is recorded.
        QVERIFY(!session::link().ReplyTimedOut());
    }
};

QTEST_MAIN(EmpfangPTest)
#include "tst_empfangp.moc"
