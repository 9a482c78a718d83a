/*
 * Integration tests of what the tool does while it waits for a handset's reply, a wait that runs
 * as a nested event loop inside the click that started it. Each test puts a SimulatedHandset or an
 * AnsweringTerminal on port 1, opens windows through the session and forms helpers, and schedules
 * the user's next action with single-shot timers that fire inside that loop. The click returns
 * only when the wait is over, so every check after it sees the end state. A MessageRecorder made
 * in init and deleted in cleanup, after session::endAll, collects the message boxes and beeps that
 * the tests count.
 */
#include "AnsweringTerminal.h"
#include "MessageRecorder.h"
#include "SimulatedHandset.h"
#include "ToolSession.h"

#include "engine/link/DeviceLink.h"
#include "engine/link/LinkTexts.h"
#include "engine/shared/Allgemein.h"
#include "windows/baselist/Basis.h"
#include "windows/controls/Forms.h"
#include "windows/controls/WindowExchanges.h"
#include "windows/main/Start.h"
#include "windows/main/frmLogin.h"
#include "windows/parameters/Parameter.h"
#include "windows/trace/SIM.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWindow>

using namespace std::chrono_literals;
using Message = MessageRecorder::Message;

namespace {

// The one box a receive shows when its reply never comes;
// aCalibrationClickDuringAReceiveIsRefusedAndTheReceiveRunsOut expects exactly this list.
const Message kTimeOut{QStringLiteral("Fehler: Time-Out"), QStringLiteral("Datenübertragung")};
// Identity reply the AnsweringTerminal gives; anIdentitySendDuringAReceiveLeavesTheHandsetAlone
// expects it to end up as 004711 in sr_nr and 0987654 in anr1 of the parameter window.
const QByteArray kIdentityReplyD("\x02KRN11D004711,0987654,555,00050501\x8f\x80"
                                 "05015015\x03");

// What the window manager's close box does: a close request to the native
// window, which the widget receives as a spontaneous close event.
void closeBox(QWidget* window) {
    // Sent to the QWindow rather than to the widget, so the widget's closeEvent runs as for a
    // spontaneous close; windowHandle is null until the widget has a native window, so the window
    // must have been shown first.
    QCloseEvent request;
    QCoreApplication::sendEvent(window->windowHandle(), &request);
}

// Expects a QPushButton of that object name; click emits clicked at once, so a click that starts a
// wait returns only when that wait has ended.
void click(QWidget* window, const QString& button) {
    window->findChild<QPushButton*>(button)->click();
}

// A window that refuses to close, standing in for the trace window with the
// trace on.
class RefusingWindow : public QWidget {
protected:
    // Ignoring the event makes close() on this window return false, which is what the main
    // window's shutdown runs into.
    void closeEvent(QCloseEvent* event) override { event->ignore(); }
};

} // namespace

// A wait for a reply is a nested event loop: whatever the user does while it
// runs must neither destroy what the wait uses nor start a second wait.
class WaitsTest : public QObject {
    Q_OBJECT

private:
    // A fresh recorder per test function and per data row, since init and cleanup run around each
    // row, so beep and message counts never carry over.
    MessageRecorder* recorder_ = nullptr;

private Q_SLOTS:
    void init() { recorder_ = new MessageRecorder; }
    // The session ends while the recorder still exists, so anything shown while windows and ports
    // close is still caught; only then is the recorder deleted.
    void cleanup() {
        session::endAll();
        delete recorder_;
    }

    // manufacturerMode picks the main window's variant, whose receive button is Command2 rather
    // than empfang; closeBy names the menu action mEnde or, for any other value, the close box.
    void closingTheMainWindowDuringAReceiveWaitEndsTheWaitAndTheTool_data() {
        QTest::addColumn<bool>("manufacturerMode");
        QTest::addColumn<QString>("closeBy");
        QTest::newRow("Empfang, close box") << false << QStringLiteral("close box");
        QTest::newRow("Empfang, Datei > Beenden") << false << QStringLiteral("mEnde");
        QTest::newRow("Empfangen, close box") << true << QStringLiteral("close box");
        QTest::newRow("Empfangen, Datei > Beenden") << true << QStringLiteral("mEnde");
    }
    // Run as the tool runs, in the application's event loop: the close ends
    // the wait at once, then the main window closes and with it the tool.
    void closingTheMainWindowDuringAReceiveWaitEndsTheWaitAndTheTool() {
        QFETCH(bool, manufacturerMode);
        QFETCH(QString, closeBy);
        // A silent handset never answers, so without the close the receive would last until its
        // reply timer.
        SimulatedHandset handset({QStringLiteral("--silent")});
        handset.useAsPort(1);
        QPointer<Start> start = session::startMainWindow(manufacturerMode);
        // Fires 300 ms into the wait that the click below starts; with start as the context object
        // it is dropped if the window is already gone.
        QTimer::singleShot(300ms, start, [&] {
            if (closeBy == QLatin1String("mEnde"))
                start->findChild<QAction*>(QStringLiteral("mEnde"))->trigger();
            else
                closeBox(start);
        });
        // Stays -1 if the click never returns, which the check after exec reports.
        qint64 waited = -1;
        // The click runs from inside QApplication::exec, as in the tool, not from the test
        // function's stack, so the close can end the application's own loop.
        QTimer::singleShot(0, start, [&] {
            QElapsedTimer clock;
            clock.start();
            click(start, manufacturerMode ? QStringLiteral("Command2") : QStringLiteral("empfang"));
            waited = clock.elapsed();
        });
        // Should the tool stay without a window, this ends the loop instead.
        QTimer::singleShot(10s, qApp, [] { QCoreApplication::exit(2); });

        // 0 is the exit the tool's own end gives once its last window has closed; 2 would mean the
        // fallback timer ended the loop.
        QCOMPARE(QApplication::exec(), 0);

        // The wait ended at the close, well before its reply timer.
        QVERIFY2(waited >= 0 && waited < 1500, qPrintable(QString::number(waited)));
        QVERIFY(!forms::existing<Start>());
        // Runs pending deleteLater calls, so the QPointer then tells whether the closed window was
        // really destroyed and not only forgotten by the registry.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!start);
        // Nothing was shown for the given-up wait, then or later.
        QTest::qWait(2500);
        QVERIFY(recorder_->messages().isEmpty());
    }

    // The parameter window's load does its own receive, delayed 500 ms by the handset, and the
    // close box arrives 200 ms in; forms::show returns only after the load, with the main window
    // closed inside it.
    void closingTheMainWindowWhileTheParameterWindowLoadsClosesBoth() {
        SimulatedHandset handset({QStringLiteral("--option"), QStringLiteral("D"),
                                  QStringLiteral("--delay"), QStringLiteral("500")});
        handset.useAsPort(1);
        QPointer<Start> start = session::startMainWindow(true);
        QTimer::singleShot(200ms, start, [&] { closeBox(start); });
        QPointer<Parameter> window = forms::show<Parameter>();

        // The load's receive was given up; the load ended on a live window.
        QVERIFY(window);
        // An empty status shows the given-up receive wrote neither a result nor an error text into
        // the window.
        QCOMPARE(window->statusText(), QString());
        // Polled until the main window is gone; the parameter window must already be gone with it.
        QTRY_VERIFY(!forms::existing<Start>());
        QVERIFY(!forms::existing<Parameter>());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!start);
        QVERIFY(!window);
        // Longer than the handset's 500 ms delay, so a late reply to the given-up receive would
        // have had time to show a box.
        QTest::qWait(600);
        QVERIFY(recorder_->messages().isEmpty());
    }

    // With both windows open, an accepted close of the main window takes the parameter window with
    // it at once, with no polling needed.
    void shutdownWithTheParameterWindowOpenClosesItAndThePort() {
        SimulatedHandset handset({QStringLiteral("--option"), QStringLiteral("M")});
        handset.useAsPort(1);
        QPointer<Start> start = session::startMainWindow(false);
        QPointer<Parameter> window = forms::show<Parameter>();
        // Confirms the tool holds the port before the shutdown starts.
        QVERIFY(start->link().portOpen());

        // close() returns true only if the shutdown was accepted; the registry checks follow right
        // after.
        QVERIFY(start->close());
        QVERIFY(!forms::existing<Parameter>());
        QVERIFY(!forms::existing<Start>());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!window);
        QVERIFY(!start);
    }

    // A window registered under the name Basis that ignores its close stops the main window's
    // shutdown: close() returns false and the main window stays registered and visible.
    void shutdownStopsAtAWindowThatRefusesToClose() {
        SimulatedHandset handset;
        handset.useAsPort(1);
        Start* start = session::startMainWindow(false);
        RefusingWindow stations;
        forms::remember(QStringLiteral("Basis"), &stations);
        stations.show();

        QVERIFY(!start->close());
        QCOMPARE(forms::existing<Start>(), start);
        QVERIFY(start->isVisible());
        // The refusing window lives on the stack, so it is removed from the registry before it is
        // destroyed at the end of the function.
        forms::forget(&stations);
    }

    void aSecondReceiveClickDuringTheWaitStartsNoSecondExchange() {
        // The handset's 500 ms delay keeps the first receive waiting when the second click comes
        // 100 ms in.
        SimulatedHandset handset({QStringLiteral("--delay"), QStringLiteral("500"),
                                  QStringLiteral("--option"), QStringLiteral("M")});
        handset.useAsPort(1);
        Start* start = session::startMainWindow(true);
        forms::show<Parameter>();
        int accepted = 0;
        // Counts accepted identities; the single one expected shows the second click never started
        // an exchange of its own.
        connect(&start->exchanges(), &WindowExchanges::identityAccepted, start,
                [&] { ++accepted; });
        QString statusAfterSecondClick;
        QTimer::singleShot(100ms, start, [&] {
            click(start, QStringLiteral("Command2"));
            statusAfterSecondClick = start->statusText();
        });
        click(start, QStringLiteral("Command2"));

        // Read right after the second click, the status still tells of the first wait.
        QCOMPARE(statusAfterSecondClick, linktexts::waitingForHandset());
        // The single beep is the refused second click.
        QCOMPARE(recorder_->beeps(), 1);
        QCOMPARE(accepted, 1);
        QCOMPARE(start->statusText(), QStringLiteral("Seriennummer / Parameter empfangen"));
        QVERIFY(recorder_->messages().isEmpty());
        // M comes from the handset's --option, taken from the one exchange that ran.
        QCOMPARE(session::exchanges().deviceOption(), QStringLiteral("M"));
    }

    // A calibration click 100 ms into a receive from a silent handset is refused with a beep, and
    // the receive still runs to its own time-out.
    void aCalibrationClickDuringAReceiveIsRefusedAndTheReceiveRunsOut() {
        SimulatedHandset handset({QStringLiteral("--silent")});
        handset.useAsPort(1);
        Start* start = session::startMainWindow(true);
        QString statusAfterCalibrationClick;
        QTimer::singleShot(100ms, start, [&] {
            click(start, QStringLiteral("Command5"));
            statusAfterCalibrationClick = start->statusText();
        });
        click(start, QStringLiteral("Command2"));

        QCOMPARE(statusAfterCalibrationClick, linktexts::waitingForHandset());
        QCOMPARE(recorder_->beeps(), 1);
        // The receive ended by its own time-out, not never.
        QVERIFY(session::link().ReplyTimedOut());
        QCOMPARE(recorder_->messages(), QList<Message>{kTimeOut});
    }

    // While the identity request waits for its reply, no other frame may go
    // out: each sender beeps, says so, and leaves its controls as they were.
    void everySenderWaitsForTheReply_data() {
        // window is the registry name of the window that holds the control; selectedAfter, if not
        // empty, names the button that must be checked after the refused click, so the click
        // changed no radio group.
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("selectedAfter");
        // selectedAfter defaults to empty, meaning the row checks no button.
        const auto row = [](const char* name, const char* window, const char* control,
                            const char* selectedAfter = "") {
            QTest::newRow(name) << QString::fromLatin1(window) << QString::fromLatin1(control)
                                << QString::fromLatin1(selectedAfter);
        };
        row("identity send", "Start", "Command1");
        row("identity receive", "Start", "Command2");
        row("rest position", "Start", "stb");
        row("test of areas on", "Start", "o_testB_1", "o_testB_0");
        row("DECT power off", "Start", "o_vdect2", "o_vdect1");
        row("DECT power on", "Start", "o_vdect1", "o_vdect1");
        row("registration", "Start", "Command3");
        row("calibration", "Start", "Command5");
        row("parameter receive", "Parameter", "Command1");
        row("parameter send", "Parameter", "Command18");
        row("list", "Basis", "Command2");
        row("trace on", "SIM", "o_trace_1", "o_trace_0");
        row("raw command", "SIM", "atcommand_0");
    }
    void everySenderWaitsForTheReply() {
        QFETCH(QString, window);
        QFETCH(QString, control);
        QFETCH(QString, selectedAfter);
        // The line answers the identity request the windows send when they open, then is set to
        // answer the next one only after 800 ms.
        AnsweringTerminal line;
        line.setIdentityReply(kIdentityReplyD);
        line.useAsPort(1);
        Start* start = session::startMainWindow(true);
        forms::show<Parameter>();
        forms::show<Basis>();
        forms::show<SIM>();
        // Opening the windows sent one identity request; it must be answered before the slow reply
        // is set up.
        QTRY_COMPARE(line.identityRequests(), 1);
        line.answerAfter(800ms);
        // Drops whatever opening the windows showed, so the counts below are those of the wait
        // alone.
        recorder_->clear();
        // Bytes the line has read so far, the base for checking that only the one request is
        // added.
        const qsizetype takenBefore = line.bytesTaken();
        QWidget* clicked = forms::find(window);
        QString mainStatus;
        QString ownStatus;
        // Clicks the sender 200 ms into the 800 ms wait; the status labels are read right after,
        // while the wait is still running.
        QTimer::singleShot(200ms, start, [&] {
            clicked->findChild<QAbstractButton*>(control)->click();
            mainStatus = start->statusText();
            // Only some windows have a label named status; the check on it is made for Parameter
            // and Basis alone.
            if (const auto* status = clicked->findChild<QLabel*>(QStringLiteral("status")))
                ownStatus = status->text();
        });
        click(start, QStringLiteral("Command2"));

        QCOMPARE(mainStatus, linktexts::waitingForHandset());
        if (window == QLatin1String("Parameter") || window == QLatin1String("Basis"))
            QCOMPARE(ownStatus, linktexts::waitingForHandset());
        QCOMPARE(recorder_->beeps(), 1);
        QVERIFY(recorder_->messages().isEmpty());
        if (!selectedAfter.isEmpty())
            QVERIFY(clicked->findChild<QAbstractButton*>(selectedAfter)->isChecked());
        // The trace-on row is refused too, so the link's trace stays off.
        QVERIFY(!session::link().traceOn());
        QCOMPARE(start->statusText(), QStringLiteral("Seriennummer / Parameter empfangen"));
        // Only the one request went out.
        QTest::qWait(100);
        // Two identity requests: the one from opening the windows and the receive; 4 more bytes
        // taken are those of the receive alone, and no frame from a refused sender is left on the
        // line.
        QCOMPARE(line.identityRequests(), 2);
        QCOMPARE(line.bytesTaken(), takenBefore + 4);
        QVERIFY(line.frames().isEmpty());
    }

    // "Senden" of the identity frame during a slow receive would have sent
    // the parameter window's defaults and wiped the handset's call numbers.
    void anIdentitySendDuringAReceiveLeavesTheHandsetAlone() {
        // Senden clicked 300 ms into a receive that takes 1500 ms must send nothing; the receive
        // then fills the windows from the handset's reply.
        AnsweringTerminal line;
        line.setIdentityReply(kIdentityReplyD);
        line.answerAfter(1500ms);
        line.useAsPort(1);
        Start* start = session::startMainWindow(true);
        // A serial typed before the receive, which the reply must replace.
        start->findChild<QLineEdit*>(QStringLiteral("sr_nr"))->setText(QStringLiteral("42"));
        QTimer::singleShot(300ms, start, [&] { click(start, QStringLiteral("Command1")); });
        click(start, QStringLiteral("Command2"));

        // Polled up to 5 s, past the 1500 ms reply, until the parameter window shows the reply's
        // first call number.
        QTRY_COMPARE_WITH_TIMEOUT(
            forms::get<Parameter>()->findChild<QLineEdit*>(QStringLiteral("anr1"))->text(),
            QStringLiteral("0987654"), 5000);
        // A moment more, so that a frame sent late by the refused click would be on the line.
        QTest::qWait(200);
        QVERIFY(line.frames().isEmpty());
        QCOMPARE(start->findChild<QLineEdit*>(QStringLiteral("sr_nr"))->text(),
                 QStringLiteral("004711"));
        QVERIFY(recorder_->messages().isEmpty());
    }

    // During a wait the application has a wait cursor overriding all widgets; the message box that
    // ends the wait is shown with none, and no override is left afterwards.
    void theWaitShowsAWaitCursorButNotOverItsMessageBox() {
        SimulatedHandset handset({QStringLiteral("--silent")});
        handset.useAsPort(1);
        Start* start = session::startMainWindow(false);
        std::optional<Qt::CursorShape> duringWait;
        std::optional<Qt::CursorShape> overMessageBox;
        // Sampled 300 ms into the silent handset's wait.
        QTimer::singleShot(300ms, start, [&] {
            if (const QCursor* cursor = QApplication::overrideCursor())
                duringWait = cursor->shape();
        });
        // Runs when the recorder gets the time-out box; a missing override counts as the arrow
        // cursor.
        recorder_->onShow([&](const Message&) {
            const QCursor* cursor = QApplication::overrideCursor();
            overMessageBox = cursor ? cursor->shape() : Qt::ArrowCursor;
        });
        click(start, QStringLiteral("empfang"));

        QCOMPARE(duringWait, std::optional(Qt::WaitCursor));
        QCOMPARE(overMessageBox, std::optional(Qt::ArrowCursor));
        // nullptr means every override set for the wait was restored.
        QCOMPARE(QApplication::overrideCursor(), nullptr);
    }

    // Closing the login with its close box ends at the login: no main window is opened behind it.
    void closingTheLoginWithItsCloseBoxOpensNoMainWindow() {
        QPointer<frmLogin> login = forms::show<frmLogin>();
        closeBox(login);
        QVERIFY(!forms::existing<frmLogin>());
        QVERIFY(!forms::existing<Start>());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!login);
    }
};

// QTEST_MAIN builds a QApplication, which the widgets and the QApplication::exec in the first test
// need.
QTEST_MAIN(WaitsTest)
#include "tst_waits.moc"
