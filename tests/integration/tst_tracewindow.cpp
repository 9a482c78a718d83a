/*
 * Integration tests for the trace window. Each test starts the main window in a fresh temporary
 * working folder, with a pseudo terminal (or a simulated handset) registered as port 1, and drives
 * widgets by their object names. Switching the trace is a round trip: a click sends a framed T=1
 * or T=0 command, the test writes back the acknowledgement frame and waits until the link's reply
 * timer stops. Trace files are found by their dect_ prefix in the working folder. Message boxes
 * land in a recorder that is created in init and deleted in cleanup, so every test starts with
 * none recorded.
 */
#include "MessageRecorder.h"
#include "NamedChild.h"
#include "PseudoTerminal.h"
#include "SimulatedHandset.h"
#include "ToolSession.h"

#include "engine/link/DeviceLink.h"
#include "engine/link/LinkTraffic.h"
#include "engine/platform/Clock.h"
#include "engine/shared/Allgemein.h"
#include "engine/trace/TraceFileName.h"
#include "windows/controls/Forms.h"
#include "windows/main/Start.h"
#include "windows/trace/SIM.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>

using Message = MessageRecorder::Message;

namespace {

// Written back as the handset's answer to a framed command; the trace file records it as
// <STX><ACK><ETX>.
const QByteArray kAck("\x02\x06\x03");
// The message expected each time closing a window is refused while the trace is on.
const Message kTraceWarning{QStringLiteral("Trace ausschalten"), QStringLiteral("Achtung !!!")};

void click(QWidget* window, const QString& name) {
    child<QAbstractButton>(window, name)->click();
}

// Sorted by name and limited to the current folder, which init points at the test's own temporary
// folder, so only files made by this test are counted.
QStringList traceFiles() {
    return QDir::current().entryList({QStringLiteral("dect_*")}, QDir::Files, QDir::Name);
}

QByteArray fileContent(const QString& name) {
    QFile file(name);
    // A file that cannot be opened yields a marker instead of empty bytes, so a comparison with
    // expected content fails visibly rather than matching.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

} // namespace

class TraceWindowTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<PseudoTerminal> terminal_;
    std::unique_ptr<QTemporaryDir> folder_;
    QString previousFolder_;
    MessageRecorder* recorder_ = nullptr;
    Start* start_ = nullptr;

    // Also sets start_, which switchTrace and the tests use to reach the link and status text.
    SIM* openTraceWindow(bool manufacturerMode) {
        start_ = session::startMainWindow(manufacturerMode);
        start_->findChild<QAction*>(QStringLiteral("mtrace"))->trigger();
        return forms::existing<SIM>();
    }

    // Switches and answers the T=1 / T=0 frame as the handset would.
    void switchTrace(SIM* window, bool on) {
        click(window, on ? QStringLiteral("o_trace_1") : QStringLiteral("o_trace_0"));
        // Exactly five bytes are read, so any extra byte stays in the terminal and would show up
        // in a later read.
        QCOMPARE(terminal_->read(5), on ? QByteArray("\x02T=1\x03") : QByteArray("\x02T=0\x03"));
        terminal_->write(kAck);
        // Without this wait the next click could go out while the link still expects a reply.
        QTRY_VERIFY(!start_->link().replyTimerRunning());
    }

private Q_SLOTS:
    void init() {
        recorder_ = new MessageRecorder;
        terminal_ = std::make_unique<PseudoTerminal>();
        QVERIFY(terminal_->isValid());
        // Must happen before the main window starts, since the session's link talks to port 1.
        terminal_->useAsPort(1);
        folder_ = std::make_unique<QTemporaryDir>();
        // Trace files are written to the working folder; the previous one is kept so cleanup can
        // return to it before the temporary folder is deleted.
        previousFolder_ = QDir::currentPath();
        QVERIFY(QDir::setCurrent(folder_->path()));
    }
    void cleanup() {
        // Windows end first, while the port and folder they may still use exist.
        session::endAll();
        QDir::setCurrent(previousFolder_);
        folder_.reset();
        terminal_.reset();
        delete recorder_;
    }

    void theWindowShowsWhatWasLoggedBeforeItOpened() {
        start_ = session::startMainWindow(false);
        // The frame is sent before the trace window exists, so the window has to fill its box from
        // what the log already holds.
        start_->link().Senden(QByteArrayLiteral("\x02S\x03"), QString());
        SIM* window = openTraceWindow(false);
        QVERIFY(window && window->isVisible());
        QCOMPARE(window->windowTitle(), QStringLiteral(" Datenaufzeichnung"));
        QTRY_COMPARE(child<QPlainTextEdit>(window, QStringLiteral("WTxD"))->toPlainText(),
                     QStringLiteral("<STX>S<ETX>\n"));
        QVERIFY(child<QRadioButton>(window, QStringLiteral("o_trace_0"))->isChecked());
        // With the trace off, the command-line group stays hidden even to its own window.
        QVERIFY(!child<QGroupBox>(window, QStringLiteral("fr_simSS"))->isVisibleTo(window));
    }

    void switchingOnAndOffWritesOneCompleteLogFile() {
        SIM* window = openTraceWindow(true);
        switchTrace(window, true);
        QVERIFY(session::link().traceOn());
        QCOMPARE(start_->statusText(), QStringLiteral("Trace eingeschaltet"));
        QVERIFY(child<QGroupBox>(window, QStringLiteral("fr_simSS"))->isVisible());
        // Switching on creates exactly one file.
        const QStringList files = traceFiles();
        QCOMPARE(files.size(), 1);
        QVERIFY2(child<QLabel>(window, QStringLiteral("lb_datei"))
                     ->text()
                     .contains(QDir::current().absoluteFilePath(files.first())),
                 "the window tells where the file is");
        // A handset line ends in CR; the log shows that CR as <CR>.
        terminal_->write("TRC 000001 BS1 RSSI -60\r");
        QTRY_VERIFY(start_->traffic().log().text().contains(QStringLiteral("TRC 000001")));
        switchTrace(window, false);
        QVERIFY(!session::link().traceOn());
        // A trace file number of 0 means no file is open after switching off.
        QCOMPARE(session::traffic().traceFile(), 0);
        QVERIFY(!child<QGroupBox>(window, QStringLiteral("fr_simSS"))->isVisible());

        const QString content = QString::fromLatin1(fileContent(files.first()));
        const QStringList records = content.split(QStringLiteral("\r\n"));
        // Records are separated by CR LF, and the first record is the T=1 command itself,
        // beginning with a LF.
        QCOMPARE(records.first(), QStringLiteral("\n<STX>T=1<ETX>\n"));
        QVERIFY2(content.contains(QStringLiteral("<STX><ACK><ETX>\n")), qPrintable(content));
        QVERIFY2(content.contains(QStringLiteral("TRC 000001 BS1 RSSI -60<CR>\n")),
                 qPrintable(content));
        // The T=0 command never reaches the file, so the file is closed before switching off is
        // sent.
        QVERIFY2(!content.contains(QStringLiteral("T=0")), qPrintable(content));
    }

    void aLogFileOfTheSameNameIsNeverEmptied() {
        // Every name the switch could choose in the next seconds is taken.
        const double now = daytime::secondsSinceMidnight();
        QStringList taken;
        // Five names, from one second before now to three after, cover the clock moving on while
        // the test runs; each file gets a known line.
        for (int second = -1; second <= 3; ++second) {
            taken.append(tracefile::traceFileName(daytime::shortDate(), now + second));
            QFile file(taken.last());
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("earlier trace\r\n");
        }
        SIM* window = openTraceWindow(false);
        switchTrace(window, true);
        switchTrace(window, false);

        for (const QString& name : taken)
            QCOMPARE(fileContent(name), QByteArray("earlier trace\r\n"));
        // Exactly one new file: the switch chose a free name instead of reusing and emptying a
        // taken one.
        QCOMPARE(traceFiles().size(), taken.size() + 1);
    }

    void aLogFileThatCannotBeCreatedLeavesTheTraceOnWithoutFile() {
        SIM* window = openTraceWindow(false);
        // Nothing can be created here, not even by root.
        QVERIFY(QDir::setCurrent(QStringLiteral("/proc")));
        click(window, QStringLiteral("o_trace_1"));

        // A failed creation raises exactly one message, naming the path and saying the trace runs
        // without a file.
        QCOMPARE(recorder_->messages().size(), 1);
        const Message message = recorder_->messages().first();
        QVERIFY2(message.text.contains(QStringLiteral("/proc/dect_")), qPrintable(message.text));
        QVERIFY2(message.text.contains(QStringLiteral("ohne Datei")), qPrintable(message.text));
        // The system's reason in German, like the port's failures.
        QVERIFY2(message.text.contains(QStringLiteral("(Datei oder Ordner nicht vorhanden)")),
                 qPrintable(message.text));
        // The system's reason must not appear in English.
        QVERIFY2(!message.text.contains(QStringLiteral("No such file")), qPrintable(message.text));
        QVERIFY(session::link().traceOn());
        QCOMPARE(session::traffic().traceFile(), 0);
        // The trace still switches on: the command goes out although no file exists.
        QCOMPARE(terminal_->read(5), QByteArray("\x02T=1\x03"));
        terminal_->write(kAck);
        terminal_->write("TRC 000002\r");
        QTRY_VERIFY(start_->traffic().log().text().contains(QStringLiteral("TRC 000002")));
        // Traffic arriving without a file raises no further message.
        QCOMPARE(recorder_->messages().size(), 1);
        // Switched off on the link directly, without the window's round trip, so cleanup can end
        // the windows.
        session::link().setTraceOn(false);
    }

    void neitherWindowClosesWhileTheTraceIsOn() {
        SIM* window = openTraceWindow(false);
        switchTrace(window, true);
        // Both the trace window's Command17 and the main window's close are refused, and each
        // refusal records the warning once.
        click(window, QStringLiteral("Command17"));
        QVERIFY(!start_->close());
        QCOMPARE(recorder_->messages(), (QList<Message>{kTraceWarning, kTraceWarning}));
        QCOMPARE(forms::existing<SIM>(), window);
        QVERIFY(window->isVisible());
        QCOMPARE(forms::existing<Start>(), start_);

        switchTrace(window, false);
        click(window, QStringLiteral("Command17"));
        // Once the trace is off, the same button closes the trace window.
        QVERIFY(!forms::existing<SIM>());
    }

    void commandLinesAreOfferedInManufacturerModeOnly_data() {
        QTest::addColumn<bool>("manufacturerMode");
        QTest::newRow("manufacturer") << true;
        QTest::newRow("service") << false;
    }
    void commandLinesAreOfferedInManufacturerModeOnly() {
        QFETCH(bool, manufacturerMode);
        SIM* window = openTraceWindow(manufacturerMode);
        switchTrace(window, true);
        auto* lines = child<QGroupBox>(window, QStringLiteral("fr_simSS"));
        QCOMPARE(lines->isVisible(), manufacturerMode);
        // Both modes build all 14 command lines; only the group's visibility differs.
        QCOMPARE(lines->findChildren<QLineEdit*>().size(), 14);
        switchTrace(window, false);
    }

    void aCommandLineSendsItsTextUnchanged() {
        SIM* window = openTraceWindow(true);
        child<QLineEdit>(window, QStringLiteral("attxt_13"))->setText(QStringLiteral(" AT+X? "));
        click(window, QStringLiteral("atcommand_13"));
        // Eight bytes are the seven characters with both blanks kept, plus CR.
        QCOMPARE(terminal_->read(8), QByteArray(" AT+X? \r"));
        click(window, QStringLiteral("atcommand_0"));
        // An empty line still sends a lone CR.
        QCOMPARE(terminal_->read(1), QByteArray("\r"));
        QVERIFY(start_->traffic().log().text().endsWith(
            QStringLiteral("(1)   AT+X? <CR>\r\n(2)  <CR>\r\n")));
    }

    void clearingEmptiesTheBoxAndCountsAgainFromOne() {
        SIM* window = openTraceWindow(true);
        click(window, QStringLiteral("atcommand_0"));
        terminal_->write("partial");
        // Bytes without a closing CR stay in the receive buffer.
        QTRY_COMPARE(session::link().RxBuffer(), QByteArray("partial"));
        // Command18 empties the log, the receive buffer and the command counter together.
        click(window, QStringLiteral("Command18"));
        QCOMPARE(start_->traffic().log().text(), QString());
        QVERIFY(session::link().RxBuffer().isEmpty());
        QCOMPARE(session::traffic().atCommandCount(), 0);
        QTRY_COMPARE(child<QPlainTextEdit>(window, QStringLiteral("WTxD"))->toPlainText(),
                     QString());

        // Clearing with the port closed must raise no message.
        start_->link().closePort();
        click(window, QStringLiteral("Command18"));
        QVERIFY(recorder_->messages().isEmpty());
        // Bytes sent before the port closed are thrown away so they do not disturb what follows.
        terminal_->drain();
        click(window, QStringLiteral("atcommand_0"));
        // Numbering starts again at (1) after clearing.
        QVERIFY(start_->traffic().log().text().startsWith(QStringLiteral("(1)  <CR>")));
    }

    void thePinIsMaskedInTheBoxAndTheFileButSentInTheClear() {
        SimulatedHandset handset;
        // The simulated handset takes port 1 in place of the pseudo terminal.
        terminal_.reset();
        handset.useAsPort(1);
        start_ = session::startMainWindow(true);
        SIM* window = forms::show<SIM>();
        click(window, QStringLiteral("o_trace_1"));
        QTRY_COMPARE(start_->statusText(), QStringLiteral("Trace eingeschaltet"));
        start_->findChild<QLineEdit*>(QStringLiteral("PIN"))->setText(QStringLiteral("4711"));
        // Command3 on the main window sends the PIN command.
        click(start_, QStringLiteral("Command3"));
        // krn-sim echoes the command and answers OK only when the PIN reached it.
        QTRY_VERIFY(start_->traffic().log().text().contains(QStringLiteral("OK<CR>")));
        // Received lines reach the file a moment later.
        QTRY_VERIFY(fileContent(allgemein().FileName).contains("OK<CR>"));
        session::link().setTraceOn(false);
        const QString traffic = start_->traffic().log().text();
        const QString content = QString::fromLatin1(fileContent(allgemein().FileName));
        for (const QString& shown : {traffic, content}) {
            QVERIFY2(!shown.contains(QStringLiteral("4711")), qPrintable(shown));
            // The (1) record is the command as sent; the record ending in "s)" is the echoed line
            // with its time stamp, and both have the PIN masked.
            QVERIFY2(shown.contains(QStringLiteral("(1)  AT ^ SOAC****,1<CR>")), qPrintable(shown));
            QVERIFY2(shown.contains(QStringLiteral("s)  AT ^ SOAC****,1<CR>")), qPrintable(shown));
        }
        // The acknowledgement was still on its way to the file when the
        // command went out: the command's record goes behind it.
        const qsizetype acknowledged = content.indexOf(QStringLiteral("<STX><ACK><ETX>"));
        const qsizetype sent = content.indexOf(QStringLiteral("(1)  AT ^ SOAC****,1<CR>"));
        const qsizetype answered = content.indexOf(QStringLiteral("OK<CR>"));
        // The file order must be acknowledgement, then command, then answer.
        QVERIFY2(0 <= acknowledged && acknowledged < sent && sent < answered, qPrintable(content));
    }
};

// Runs every private slot as a test, with init before and cleanup after each one.
QTEST_MAIN(TraceWindowTest)
#include "tst_tracewindow.moc"
