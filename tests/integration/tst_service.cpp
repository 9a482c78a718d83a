/*
 * Drives the main window Start against a PseudoTerminal or a SimulatedHandset used as port 1. It
 * clicks controls by object name and checks the bytes that arrive, the status text, the
 * calibration label, and the boxes and beeps MessageRecorder captures. init creates a recorder
 * before each test. cleanup ends the session, deletes the recorder and drops the terminal, so each
 * test opens a new window. The trace tests check that, with the trace on, the functions that
 * refuse only warn and send nothing, while power-on and registration still go out.
 */
#include "MessageRecorder.h"
#include "PseudoTerminal.h"
#include "SimulatedHandset.h"
#include "ToolSession.h"

#include "engine/link/DeviceLink.h"
#include "engine/shared/Allgemein.h"
#include "windows/controls/Forms.h"
#include "windows/main/Start.h"
#include "windows/trace/SIM.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

using Message = MessageRecorder::Message;

namespace {

// Written back to the terminal as the handset's answer that completes a command.
const QByteArray kAck("\x02\x06\x03");
// The message each refusing function shows when used with the trace on.
const Message kTraceWarning{QStringLiteral("Trace ausschalten"), QStringLiteral("Achtung !!!")};

// Finds a button by object name. It returns null for an unknown name, and callers use the result
// directly.
QAbstractButton* control(Start* start, const QString& name) {
    return start->findChild<QAbstractButton*>(name);
}

bool selected(Start* start, const QString& name) {
    return control(start, name)->isChecked();
}

// The label where calibration results appear.
QString calibrationValue(Start* start) {
    return start->findChild<QLabel*>(QStringLiteral("kalwert"))->text();
}

} // namespace

// The service frames of the main window in manufacturer mode, against a
// terminal that shows the exact bytes and answers like the handset.
class ServiceTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<PseudoTerminal> terminal_;
    MessageRecorder* recorder_ = nullptr;
    Start* start_ = nullptr;

    // The terminal is set up as port 1 before the window starts. The window runs in the mode given
    // by true.
    void startOnTerminal() {
        terminal_ = std::make_unique<PseudoTerminal>();
        QVERIFY(terminal_->isValid());
        terminal_->useAsPort(1);
        start_ = session::startMainWindow(true);
    }

private Q_SLOTS:
    void init() { recorder_ = new MessageRecorder; }
    // The session ends before the recorder and terminal go. A test that used SimulatedHandset has
    // no terminal, so the reset does nothing.
    void cleanup() {
        session::endAll();
        delete recorder_;
        terminal_.reset();
    }

    void eachCommandGoesOutAndItsAcknowledgementIsShown_data() {
        QTest::addColumn<QString>("selectFirst");
        QTest::addColumn<QString>("click");
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<QString>("status");
        QTest::newRow("rest position")
            << QString() << QStringLiteral("stb") << QByteArray("\x02S\x03")
            << QStringLiteral("Ruhestellung KRN-11");
        QTest::newRow("test of areas Ein sends B0") << QString() << QStringLiteral("o_testB_1")
                                                    << QByteArray("\x02"
                                                                  "B0\x03")
                                                    << QStringLiteral("Test Bereiche");
        QTest::newRow("test of areas Aus sends B1")
            << QStringLiteral("o_testB_1") << QStringLiteral("o_testB_0")
            << QByteArray("\x02"
                          "B1\x03")
            << QStringLiteral("Test Bereiche");
        QTest::newRow("DECT power off")
            << QString() << QStringLiteral("o_vdect2") << QByteArray("\x02V0\x03")
            << QStringLiteral("DECT Stromversorgung ausgeschaltet");
        QTest::newRow("DECT power on")
            << QStringLiteral("o_vdect2") << QStringLiteral("o_vdect1") << QByteArray("\x02V1\x03")
            << QStringLiteral("DECT Stromversorgung eingeschaltet");
    }
    void eachCommandGoesOutAndItsAcknowledgementIsShown() {
        QFETCH(QString, selectFirst);
        QFETCH(QString, click);
        QFETCH(QByteArray, frame);
        QFETCH(QString, status);
        startOnTerminal();
        // For the second member of a pair, the first member is checked beforehand, so the click
        // actually switches the pair.
        if (!selectFirst.isEmpty())
            control(start_, selectFirst)->setChecked(true);
        session::changeLinkSettings(
            [](LinkSettingsType& settings) { settings.StartChar = QStringLiteral("2"); });
        control(start_, click)->click();

        // Exactly the frame's length is read, so the read shows no extra or missing bytes.
        QCOMPARE(terminal_->read(frame.size()), frame);
        // The reply timer runs while the window waits for the answer. It must stop once kAck has
        // been written and the status shown.
        QVERIFY(start_->link().replyTimerRunning());
        terminal_->write(kAck);
        QTRY_COMPARE(start_->statusText(), status);
        QVERIFY(!start_->link().replyTimerRunning());
        QVERIFY(recorder_->messages().isEmpty());
    }

    void theRegistrationSendsThePinAndOpensTheTraceWindow_data() {
        QTest::addColumn<QString>("pin");
        QTest::addColumn<QByteArray>("line");
        QTest::newRow("four digits") << QStringLiteral("4711") << QByteArray("AT ^ SOAC4711,1\r");
        // With an empty PIN, the line keeps the comma with nothing before it.
        QTest::newRow("empty") << QString() << QByteArray("AT ^ SOAC,1\r");
    }
    void theRegistrationSendsThePinAndOpensTheTraceWindow() {
        QFETCH(QString, pin);
        QFETCH(QByteArray, line);
        startOnTerminal();
        start_->findChild<QLineEdit*>(QStringLiteral("PIN"))->setText(pin);
        control(start_, QStringLiteral("Command3"))->click();

        QCOMPARE(terminal_->read(line.size()), line);
        QVERIFY(forms::existing<SIM>() && forms::existing<SIM>()->isVisible());
        QCOMPARE(session::link().successText(), QStringLiteral("Anmeldung gesendet"));
        // Registration waits for no reply, so no reply timer runs.
        QVERIFY(!start_->link().replyTimerRunning());
    }

    void calibration_data() {
        QTest::addColumn<QStringList>("handset");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("beeps");
        QTest::newRow("60") << QStringList{QStringLiteral("--calibration"), QStringLiteral("60")}
                            << QStringLiteral("Kalibrierung ok") << QStringLiteral("60") << 0;
        QTest::newRow("159") << QStringList{QStringLiteral("--calibration"), QStringLiteral("159")}
                             << QStringLiteral("Kalibrierung ok") << QStringLiteral("159") << 0;
        QTest::newRow("refused") << QStringList{QStringLiteral("--nak")}
                                 << QStringLiteral("Fehler Kalibrierung") << QString() << 1;
    }
    void calibration() {
        QFETCH(QStringList, handset);
        QFETCH(QString, status);
        QFETCH(QString, value);
        QFETCH(int, beeps);
        SimulatedHandset simulated(handset);
        // The simulated handset takes port 1 and answers according to its arguments. terminal_
        // stays null in this test.
        simulated.useAsPort(1);
        start_ = session::startMainWindow(true);
        // The label starts at 7, so each row shows whether calibration replaced it or cleared it.
        start_->findChild<QLabel*>(QStringLiteral("kalwert"))->setText(QStringLiteral("7"));
        control(start_, QStringLiteral("Command5"))->click();

        // The results are checked right after the click, with no waiting.
        QCOMPARE(start_->statusText(), status);
        QCOMPARE(calibrationValue(start_), value);
        QCOMPARE(recorder_->beeps(), beeps);
        QVERIFY(recorder_->messages().isEmpty());
    }

    void calibrationRepliesThatCarryNoValue_data() {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QList<Message>>("shown");
        const QList<Message> timeOut{
            {QStringLiteral("Fehler: Time-Out"), QStringLiteral("Datenübertragung")}};
        QTest::newRow("ACK, one nibble")
            << QByteArray("\x02\x06\x33\x03") << QStringLiteral("Fehler Kalibrierung")
            << QList<Message>();
        QTest::newRow("never ends with ETX")
            << QByteArray("\x02\x06\x33\x3C") << QString() << timeOut;
        QTest::newRow("bytes after ETX")
            << QByteArray("\x02\x06\x33\x3C\x03xy") << QString() << timeOut;
    }
    void calibrationRepliesThatCarryNoValue() {
        QFETCH(QByteArray, reply);
        QFETCH(QString, status);
        QFETCH(QList<Message>, shown);
        startOnTerminal();
        start_->findChild<QLabel*>(QStringLiteral("kalwert"))->setText(QStringLiteral("7"));
        // The reply is queued for 100 ms later. It can only arrive if the click runs the event
        // loop while it waits.
        QTimer::singleShot(100, start_, [&] { terminal_->write(reply); });
        control(start_, QStringLiteral("Command5"))->click();

        // The request the click sent, read after the click has returned.
        QCOMPARE(terminal_->read(6), QByteArray("\x01(LA)\x03"));
        QCOMPARE(start_->statusText(), status);
        // None of these replies carries a value, so the label's 7 is cleared in every row.
        QCOMPARE(calibrationValue(start_), QString());
        QCOMPARE(recorder_->messages(), shown);
    }

    void calibrationOnAPortThatIsGone() {
        startOnTerminal();
        // The hang-up closes the window's port. The click only happens once portOpen reports that.
        terminal_->hangUp();
        QTRY_VERIFY(!start_->link().portOpen());
        start_->findChild<QLabel*>(QStringLiteral("kalwert"))->setText(QStringLiteral("7"));
        control(start_, QStringLiteral("Command5"))->click();

        QCOMPARE(recorder_->messages(),
                 (QList<Message>{{QStringLiteral("Schnittstelle nicht verfügbar !"),
                                  QStringLiteral("Datenübertragung")}}));
        QCOMPARE(calibrationValue(start_), QString());
        QVERIFY(!start_->link().replyTimerRunning());
    }

    // selectedAfter names the pair member that must still be checked after a refused click. It is
    // empty where no pair is involved.
    void withTheTraceOnTheRefusingFunctionsOnlyWarn_data() {
        QTest::addColumn<QString>("click");
        QTest::addColumn<QString>("selectedAfter");
        QTest::newRow("rest position") << QStringLiteral("stb") << QString();
        QTest::newRow("test of areas")
            << QStringLiteral("o_testB_1") << QStringLiteral("o_testB_0");
        QTest::newRow("calibration") << QStringLiteral("Command5") << QString();
        QTest::newRow("DECT power off") << QStringLiteral("o_vdect2") << QStringLiteral("o_vdect1");
    }
    void withTheTraceOnTheRefusingFunctionsOnlyWarn() {
        QFETCH(QString, click);
        QFETCH(QString, selectedAfter);
        startOnTerminal();
        start_->findChild<QLabel*>(QStringLiteral("kalwert"))->setText(QStringLiteral("7"));
        session::link().setTraceOn(true);
        if (click == QLatin1String("o_vdect2")) {
            // The refusal comes with the focus; a click that still completes sends nothing.
            QApplication::setActiveWindow(start_);
            control(start_, click)->setFocus(Qt::MouseFocusReason);
            QTRY_COMPARE(recorder_->messages(), QList<Message>{kTraceWarning});
        }
        control(start_, click)->click();

        QVERIFY(!recorder_->messages().isEmpty());
        QCOMPARE(recorder_->messages().first(), kTraceWarning);
        // A refusal comes with at least one beep.
        QVERIFY(recorder_->beeps() >= 1);
        if (!selectedAfter.isEmpty())
            QVERIFY(selected(start_, selectedAfter));
        QCOMPARE(calibrationValue(start_), QStringLiteral("7"));
        // Nothing is read within 200 ms, so the refused function sent no byte.
        QCOMPARE(terminal_->read(1, std::chrono::milliseconds(200)), QByteArray());
    }

    // Clicked with the trace on, a pair warns once. The box takes the
    // activation, and when it closes the window manager gives it back to the
    // main window, whose focus returns to the pair: that is no new entry.
    void theTraceWarningOfAPairIsGivenOnce_data() {
        QTest::addColumn<QString>("click");
        QTest::addColumn<QString>("selectedAfter");
        QTest::newRow("test of areas Ein")
            << QStringLiteral("o_testB_1") << QStringLiteral("o_testB_0");
        QTest::newRow("DECT power Aus") << QStringLiteral("o_vdect2") << QStringLiteral("o_vdect1");
    }
    void theTraceWarningOfAPairIsGivenOnce() {
        QFETCH(QString, click);
        QFETCH(QString, selectedAfter);
        startOnTerminal();
        session::link().setTraceOn(true);
        QApplication::setActiveWindow(start_);
        // Focus starts on the PIN field, so the mouse click is what moves focus onto the pair.
        start_->findChild<QLineEdit*>(QStringLiteral("PIN"))->setFocus(Qt::MouseFocusReason);
        QWidget box;
        int boxes = 0;
        // Each warning activates a separate widget, as a message box would, and then hands
        // activation back to the main window. ++boxes < 5 allows at most four handbacks.
        recorder_->onShow([&](const Message&) {
            box.show();
            QApplication::setActiveWindow(&box);
            // Bounded, so that a warning that re-arms itself still ends.
            if (++boxes < 5)
                QTimer::singleShot(0, start_, [this] { QApplication::setActiveWindow(start_); });
        });

        // A real mouse click, which also brings focus, unlike click().
        QTest::mouseClick(control(start_, click), Qt::LeftButton);
        // The wait gives the queued activation changes time to run before the checks.
        QTest::qWait(200);

        // Exactly one warning, even though the main window was reactivated after each box.
        QCOMPARE(recorder_->messages(), QList<Message>{kTraceWarning});
        QVERIFY(selected(start_, selectedAfter));
        QCOMPARE(terminal_->read(1, std::chrono::milliseconds(200)), QByteArray());
        // The window is usable again: with the trace off the pair sends.
        session::link().setTraceOn(false);
        control(start_, QStringLiteral("o_testB_1"))->click();
        QCOMPARE(terminal_->read(4), QByteArray("\x02"
                                                "B0\x03"));
    }

    void withTheTraceOnPowerOnAndRegistrationStillGoOut() {
        startOnTerminal();
        session::link().setTraceOn(true);
        control(start_, QStringLiteral("o_vdect1"))->click();
        QCOMPARE(terminal_->read(4), QByteArray("\x02V1\x03"));
        control(start_, QStringLiteral("Command3"))->click();
        QCOMPARE(terminal_->read(12), QByteArray("AT ^ SOAC,1\r"));
        QVERIFY(recorder_->messages().isEmpty());
        // The trace is switched back off before the test ends.
        session::link().setTraceOn(false);
    }
};

// The window's widgets need a full QApplication.
QTEST_MAIN(ServiceTest)
#include "tst_service.moc"
