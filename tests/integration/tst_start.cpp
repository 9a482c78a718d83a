/*
 * Integration tests for the main window Start. Before each test a pseudo terminal is made port 1
 * and a fresh MessageRecorder captures every message and beep; cleanup ends all sessions before
 * the recorder is deleted. Each test opens the window through session::startMainWindow, with false
 * for service mode and true for manufacturer mode. It then checks captions, visible frames and
 * menus, startup defaults, where the port's startup message appears, the info box, and closing
 * with the trace on or off. visibility() packs what is shown into one string of digits, so a
 * single comparison checks a whole layout.
 */
#include "MessageRecorder.h"
#include "PseudoTerminal.h"
#include "ToolSession.h"

#include "engine/link/DeviceLink.h"
#include "engine/shared/Allgemein.h"
#include "windows/controls/Forms.h"
#include "windows/controls/WindowExchanges.h"
#include "windows/main/Start.h"
#include "windows/main/frmLogin.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSerialPort>
#include <QTest>

namespace {

// Widget object names; their order fixes the first seven digits of visibility(). For example,
// "1000000" means only Lb_Station is shown.
const QStringList kFrames = {QStringLiteral("Lb_Station"), QStringLiteral("fr_Pin"),
                             QStringLiteral("fr_Vdect"),   QStringLiteral("fr_SNO"),
                             QStringLiteral("fr_kal"),     QStringLiteral("fr_testB"),
                             QStringLiteral("stb")};
// Menu action names, giving the three digits after the space in visibility().
const QStringList kMenus = {QStringLiteral("mpara"), QStringLiteral("mbasis"),
                            QStringLiteral("mService")};

// One row of the display table: what is visible, in the order of kFrames then kMenus.
QString visibility(Start* start) {
    QString shown;
    for (const QString& name : kFrames)
        shown += start->findChild<QWidget*>(name)->isVisibleTo(start) ? u'1' : u'0';
    shown += u' ';
    for (const QString& name : kMenus)
        shown += start->findChild<QAction*>(name)->isVisible() ? u'1' : u'0';
    return shown;
}

} // namespace

class StartTest : public QObject {
    Q_OBJECT

private:
    // The pseudo terminal outlives single tests; init checks before each test that it is still
    // usable.
    PseudoTerminal terminal_;
    MessageRecorder* recorder_ = nullptr;

private Q_SLOTS:
    void init() {
        QVERIFY(terminal_.isValid());
        terminal_.useAsPort(1);
        // Created fresh per test, so messages() and beeps() count only what the current test
        // raised.
        recorder_ = new MessageRecorder;
    }
    void cleanup() {
        // Sessions end while the recorder still exists, and only then is the recorder deleted.
        session::endAll();
        delete recorder_;
    }

    void serviceModeStartShowsOnlyTheReceiveButton() {
        Start* start = session::startMainWindow(false);
        QVERIFY(start->isVisible());
        QCOMPARE(start->windowTitle(), QStringLiteral("  KRN_PP"));
        // In service mode only the station label is visible, and none of the three mode menus are.
        QCOMPARE(visibility(start), QStringLiteral("1000000 000"));
        QVERIFY(start->findChild<QPushButton*>(QStringLiteral("empfang"))->isVisibleTo(start));
        QCOMPARE(start->findChild<QComboBox*>(QStringLiteral("sr_modell"))->currentText(),
                 QStringLiteral("KRN11"));
        QCOMPARE(start->findChild<QComboBox*>(QStringLiteral("sr_opt"))->currentText(),
                 QStringLiteral("B"));
        // The option box holds exactly three entries, with B selected.
        QCOMPARE(start->findChild<QComboBox*>(QStringLiteral("sr_opt"))->count(), 3);
        // These four entries must be visible in every mode. Each may be a QAction or a QMenu, so
        // when no action has that name, the menu's own menuAction is checked instead.
        for (const QString& always : {QStringLiteral("mDatei"), QStringLiteral("mcom"),
                                      QStringLiteral("mtrace"), QStringLiteral("minfo")}) {
            auto* action = start->findChild<QAction*>(always);
            QVERIFY2(action ? action->isVisible()
                            : start->findChild<QMenu*>(always)->menuAction()->isVisible(),
                     qPrintable(always));
        }
        // The DL_DECT action exists in service mode but is disabled.
        QVERIFY(!start->findChild<QAction*>(QStringLiteral("DL_DECT"))->isEnabled());
    }

    void startUpFillsTablesAndDefaults() {
        session::startMainWindow(false);
        const Allgemein& state = allgemein();
        QStringList baudRates = {
            QStringLiteral("110"),   QStringLiteral("300"),   QStringLiteral("600"),
            QStringLiteral("1200"),  QStringLiteral("2400"),  QStringLiteral("4800"),
            QStringLiteral("9600"),  QStringLiteral("19200"), QStringLiteral("28800"),
            QStringLiteral("57600"), QStringLiteral("115200")};
        // resize pads the 11 known rates with empty strings up to 21 entries, because the table is
        // expected to keep 21 slots with the last 10 empty.
        baudRates.resize(21);
        QCOMPARE(state.BaudRateTable, baudRates);
        QCOMPARE(session::link().settings().PortIndex, 0);
        QCOMPARE(session::link().settings().BaudIndex, 5);
        // The trace starts switched off; closing with the trace on is refused, as a later test
        // shows.
        QVERIFY(!session::link().traceOn());
    }

    void theWindowIsVisibleBeforeThePortOpens() {
        // This device path does not exist, so opening COM1 fails and produces exactly one message.
        qputenv("KRN_PP_COM1", "/dev/krn-pp-no-such-device");
        bool visibleAtMessage = false;
        // The callback runs at the moment the message shows. It records whether the main window
        // already existed and was visible by then, which proves the window is shown before the
        // port is opened.
        recorder_->onShow([&](const MessageRecorder::Message&) {
            // existing returns null while no Start exists, hence the null check before isVisible.
            auto* start = forms::existing<Start>();
            visibleAtMessage = start && start->isVisible();
        });
        session::startMainWindow(false);
        QCOMPARE(recorder_->messages().size(), 1);
        QVERIFY(visibleAtMessage);
    }

    // The login is still open while the main window loads: the port's
    // message belongs over the main window, which the user works in next.
    void thePortMessageAtStartUpStandsOverTheMainWindow() {
        qputenv("KRN_PP_COM1", "/dev/krn-pp-no-such-device");
        frmLogin* login = forms::show<frmLogin>();
        // The login is made the active window, so the message would sit over the login unless the
        // main window became active first.
        QApplication::setActiveWindow(login);
        QWidget* inFront = nullptr;
        recorder_->onShow(
            [&](const MessageRecorder::Message&) { inFront = QApplication::activeWindow(); });
        login->findChild<QLineEdit*>(QStringLiteral("txtUserName"))
            ->setText(QStringLiteral("Meier"));
        login->findChild<QPushButton*>(QStringLiteral("cmdOK"))->click();

        // QTRY polls, because the click on OK leads to the main window and its port message
        // through the event loop rather than at once.
        QTRY_COMPARE(recorder_->messages().size(), 1);
        QVERIFY(inFront);
        QCOMPARE(inFront, forms::existing<Start>());
    }

    void manufacturerModeShowsEverything() {
        Start* start = session::startMainWindow(true);
        // Manufacturer mode is the opposite of service mode: the station label is hidden, every
        // other frame and all three menus are shown, and the receive button disappears.
        QCOMPARE(visibility(start), QStringLiteral("0111111 111"));
        QVERIFY(!start->findChild<QPushButton*>(QStringLiteral("empfang"))->isVisibleTo(start));
        QCOMPARE(session::exchanges().deviceOption(), QString());
    }

    // Rows B and M both show fr_Pin and stb plus mpara. Row D additionally shows fr_testB and
    // mbasis. Any other value, including lowercase b and the empty string, leaves the service-mode
    // caption and row untouched.
    void modusFollowsTheDeviceOption_data() {
        QTest::addColumn<QString>("option");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("shown");
        QTest::newRow("B") << QStringLiteral("B") << QStringLiteral("  KRN_PP   (Option B)")
                           << QStringLiteral("0100001 100");
        QTest::newRow("M") << QStringLiteral("M") << QStringLiteral("  KRN_PP   (Option M)")
                           << QStringLiteral("0100001 100");
        QTest::newRow("D") << QStringLiteral("D") << QStringLiteral("  KRN_PP   (Option D)")
                           << QStringLiteral("0100011 110");
        QTest::newRow("lower case b changes nothing")
            << QStringLiteral("b") << QStringLiteral("  KRN_PP") << QStringLiteral("1000000 000");
        QTest::newRow("other letter changes nothing")
            << QStringLiteral("X") << QStringLiteral("  KRN_PP") << QStringLiteral("1000000 000");
        QTest::newRow("empty changes nothing")
            << QString() << QStringLiteral("  KRN_PP") << QStringLiteral("1000000 000");
    }
    void modusFollowsTheDeviceOption() {
        QFETCH(QString, option);
        QFETCH(QString, caption);
        QFETCH(QString, shown);
        Start* start = session::startMainWindow(false);
        start->modus(option);
        QCOMPARE(start->windowTitle(), caption);
        QCOMPARE(visibility(start), shown);
        // The receive button stays visible for every option.
        QVERIFY(start->findChild<QPushButton*>(QStringLiteral("empfang"))->isVisibleTo(start));
    }

    void aLaterOptionReplacesTheRowAndAnUnknownOneKeepsIt() {
        Start* start = session::startMainWindow(false);
        // D shows fr_testB and mbasis. The following B must hide them again rather than add to
        // them, giving "0100001 100".
        start->modus(QStringLiteral("D"));
        start->modus(QStringLiteral("B"));
        QCOMPARE(start->windowTitle(), QStringLiteral("  KRN_PP   (Option B)"));
        QCOMPARE(visibility(start), QStringLiteral("0100001 100"));
        // An unknown letter keeps the caption and row of the last valid option.
        start->modus(QStringLiteral("Q"));
        QCOMPARE(start->windowTitle(), QStringLiteral("  KRN_PP   (Option B)"));
        QCOMPARE(visibility(start), QStringLiteral("0100001 100"));
    }

    void manufacturerModeKeepsItsCaptionWhateverTheOption() {
        Start* start = session::startMainWindow(true);
        // The caption is set by hand to check that modus neither overwrites it nor narrows the
        // manufacturer row.
        start->setWindowTitle(QStringLiteral("  KRN_PP   (Hersteller)"));
        start->modus(QStringLiteral("B"));
        QCOMPARE(start->windowTitle(), QStringLiteral("  KRN_PP   (Hersteller)"));
        QCOMPARE(visibility(start), QStringLiteral("0111111 111"));
    }

    void infoBoxNamesTheVersion() {
        Start* start = session::startMainWindow(false);
        start->findChild<QAction*>(QStringLiteral("minfo"))->trigger();
        QCOMPARE(recorder_->messages().size(), 1);
        const MessageRecorder::Message info = recorder_->messages().first();
        QCOMPARE(info.title, QStringLiteral("Information"));
        // The text ends with a carriage return followed by the program name and version.
        QVERIFY(info.text.endsWith(QStringLiteral("\rKRN_PP /  V2.1")));
        // Checking for an index above 0 ensures some text comes before the first carriage return.
        QVERIFY(info.text.indexOf(u'\r') > 0);
    }

    void closingIsRefusedWhileTheTraceIsOn() {
        Start* start = session::startMainWindow(false);
        // With the trace on, the end action must refuse: the window stays registered and visible,
        // and the port stays open.
        session::link().setTraceOn(true);
        start->findChild<QAction*>(QStringLiteral("mEnde"))->trigger();
        QVERIFY(start->isVisible());
        QCOMPARE(forms::existing<Start>(), start);
        QVERIFY(start->link().portOpen());
        // A single message with these two fields, and nothing else, is expected.
        QCOMPARE(recorder_->messages(),
                 (QList<MessageRecorder::Message>{
                     {QStringLiteral("Trace ausschalten"), QStringLiteral("Achtung !!!")}}));
        QCOMPARE(recorder_->beeps(), 1);
    }

    void closingWithTheTraceOffClosesThePortAndTheWindow() {
        Start* start = session::startMainWindow(false);
        // QPointer becomes null once the window is destroyed, so it can observe the deletion.
        QPointer<Start> guard(start);
        start->findChild<QAction*>(QStringLiteral("mEnde"))->trigger();
        QVERIFY(!forms::existing<Start>());
        // The window is destroyed through deferred deletion. Flushing those posted events makes
        // the following null check meaningful.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(guard.isNull());
        QVERIFY(recorder_->messages().isEmpty());
        // The port was closed: the device can be opened exclusively again.
        QSerialPort reopened(terminal_.devicePath());
        // The reopen succeeds only if the main window released the device.
        QVERIFY(reopened.open(QIODevice::ReadWrite));
    }
};

// QTEST_MAIN creates a QApplication, which the widgets under test need.
QTEST_MAIN(StartTest)
#include "tst_start.moc"
