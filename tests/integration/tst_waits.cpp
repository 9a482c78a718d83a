#include "MessageRecorder.h"
#include "SimulatedHandset.h"
#include "ToolSession.h"

#include "app/Start.h"
#include "app/frmLogin.h"
#include "link/DeviceLink.h"
#include "link/LinkTexts.h"
#include "params/Parameter.h"
#include "platform/Forms.h"
#include "shared/Allgemein.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWindow>

using namespace std::chrono_literals;
using Message = MessageRecorder::Message;

namespace {

const Message kTimeOut{QStringLiteral("Fehler: Time-Out"), QStringLiteral("Datenübertragung")};

// What the window manager's close box does: a close request to the native
// window, which the widget receives as a spontaneous close event.
void closeBox(QWidget* window) {
    QCloseEvent request;
    QCoreApplication::sendEvent(window->windowHandle(), &request);
}

void click(QWidget* window, const QString& button) {
    window->findChild<QPushButton*>(button)->click();
}

// A window that refuses to close, standing in for the trace window with the
// trace on.
class RefusingWindow : public QWidget {
protected:
    void closeEvent(QCloseEvent* event) override { event->ignore(); }
};

} // namespace

// A wait for a reply is a nested event loop: whatever the user does while it
// runs must neither destroy what the wait uses nor start a second wait.
class WaitsTest : public QObject {
    Q_OBJECT

private:
    MessageRecorder* recorder_ = nullptr;

private Q_SLOTS:
    void init() { recorder_ = new MessageRecorder; }
    void cleanup() {
        session::endAll();
        delete recorder_;
    }

    void closingTheMainWindowDuringAReceiveWaitEndsTheWaitAndCloses_data() {
        QTest::addColumn<bool>("manufacturerMode");
        QTest::addColumn<QString>("closeBy");
        QTest::newRow("Empfang, close box") << false << QStringLiteral("close box");
        QTest::newRow("Empfang, Datei > Beenden") << false << QStringLiteral("mEnde");
        QTest::newRow("Empfangen, close box") << true << QStringLiteral("close box");
        QTest::newRow("Empfangen, Datei > Beenden") << true << QStringLiteral("mEnde");
    }
    void closingTheMainWindowDuringAReceiveWaitEndsTheWaitAndCloses() {
        QFETCH(bool, manufacturerMode);
        QFETCH(QString, closeBy);
        SimulatedHandset handset({QStringLiteral("--silent")});
        handset.useAsPort(1);
        QPointer<Start> start = session::startMainWindow(manufacturerMode);
        QTimer::singleShot(300ms, start, [&] {
            if (closeBy == QLatin1String("mEnde"))
                start->findChild<QAction*>(QStringLiteral("mEnde"))->trigger();
            else
                closeBox(start);
        });
        QElapsedTimer waited;
        waited.start();
        click(start, manufacturerMode ? QStringLiteral("Command2") : QStringLiteral("empfang"));

        // The wait ended at the close, well before its reply timer, on a
        // live window.
        QVERIFY(start);
        QVERIFY2(waited.elapsed() < 1500, qPrintable(QString::number(waited.elapsed())));
        QVERIFY(!start->isVisible());
        // Then the close asked for took place, and nothing was shown for the
        // given-up wait, then or later.
        QTRY_VERIFY(!forms::existing<Start>());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!start);
        QTest::qWait(2500);
        QVERIFY(recorder_->messages().isEmpty());
    }

    void closingTheMainWindowWhileTheParameterWindowLoadsClosesBoth() {
        SimulatedHandset handset({QStringLiteral("--option"), QStringLiteral("D"),
                                  QStringLiteral("--delay"), QStringLiteral("500")});
        handset.useAsPort(1);
        QPointer<Start> start = session::startMainWindow(true);
        QTimer::singleShot(200ms, start, [&] { closeBox(start); });
        QPointer<Parameter> window = forms::show<Parameter>();

        // The load's receive was given up; the load ended on a live window.
        QVERIFY(window);
        QCOMPARE(window->statusText(), QString());
        QTRY_VERIFY(!forms::existing<Start>());
        QVERIFY(!forms::existing<Parameter>());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!start);
        QVERIFY(!window);
        QTest::qWait(600);
        QVERIFY(recorder_->messages().isEmpty());
    }

    void shutdownWithTheParameterWindowOpenClosesItAndThePort() {
        SimulatedHandset handset({QStringLiteral("--option"), QStringLiteral("M")});
        handset.useAsPort(1);
        QPointer<Start> start = session::startMainWindow(false);
        QPointer<Parameter> window = forms::show<Parameter>();
        QVERIFY(start->link().MSComm1().PortOpen());

        QVERIFY(start->close());
        QVERIFY(!forms::existing<Parameter>());
        QVERIFY(!forms::existing<Start>());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!window);
        QVERIFY(!start);
    }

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
        forms::forget(&stations);
    }

    void aSecondReceiveClickDuringTheWaitStartsNoSecondExchange() {
        SimulatedHandset handset({QStringLiteral("--delay"), QStringLiteral("500"),
                                  QStringLiteral("--option"), QStringLiteral("M")});
        handset.useAsPort(1);
        Start* start = session::startMainWindow(true);
        forms::show<Parameter>();
        int accepted = 0;
        connect(&start->link(), &DeviceLink::identityAccepted, start, [&] { ++accepted; });
        QString statusAfterSecondClick;
        QTimer::singleShot(100ms, start, [&] {
            click(start, QStringLiteral("Command2"));
            statusAfterSecondClick = start->statusText();
        });
        click(start, QStringLiteral("Command2"));

        QCOMPARE(statusAfterSecondClick, linktexts::waitingForHandset());
        QCOMPARE(recorder_->beeps(), 1);
        QCOMPARE(accepted, 1);
        QCOMPARE(start->statusText(), QStringLiteral("Seriennummer / Parameter empfangen"));
        QVERIFY(recorder_->messages().isEmpty());
        QCOMPARE(allgemein().DeviceOption, QStringLiteral("M"));
    }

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

    void theWaitShowsAWaitCursorButNotOverItsMessageBox() {
        SimulatedHandset handset({QStringLiteral("--silent")});
        handset.useAsPort(1);
        Start* start = session::startMainWindow(false);
        std::optional<Qt::CursorShape> duringWait;
        std::optional<Qt::CursorShape> overMessageBox;
        QTimer::singleShot(300ms, start, [&] {
            if (const QCursor* cursor = QApplication::overrideCursor())
                duringWait = cursor->shape();
        });
        recorder_->onShow([&](const Message&) {
            const QCursor* cursor = QApplication::overrideCursor();
            overMessageBox = cursor ? cursor->shape() : Qt::ArrowCursor;
        });
        click(start, QStringLiteral("empfang"));

        QCOMPARE(duringWait, std::optional(Qt::WaitCursor));
        QCOMPARE(overMessageBox, std::optional(Qt::ArrowCursor));
        QCOMPARE(QApplication::overrideCursor(), nullptr);
    }

    void closingTheLoginWithItsCloseBoxOpensNoMainWindow() {
        QPointer<frmLogin> login = forms::show<frmLogin>();
        closeBox(login);
        QVERIFY(!forms::existing<frmLogin>());
        QVERIFY(!forms::existing<Start>());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!login);
    }
};

QTEST_MAIN(WaitsTest)
#include "tst_waits.moc"
