/*
 * Integration tests that drive the tool's device link against a pseudo-terminal registered as port
 * 1, which plays the device. Before each test, init makes a fresh terminal and a MessageRecorder,
 * starts the main window, and requires the port to be open. After each test, cleanup ends the
 * session and then frees the recorder and the terminal. Tests push text through the link's send
 * methods and read the exact wire bytes back from the terminal, or write replies into the
 * terminal. They then check the traffic log, status line, reply timer, recorded messages and error
 * numbers. FarEnd reads on a thread of its own, so that closes which wait for queued output can be
 * observed without stalling the test.
 */
#include "MessageRecorder.h"
#include "PseudoTerminal.h"
#include "SimulatedHandset.h"
#include "ToolSession.h"

#include "engine/link/DeviceLink.h"
#include "engine/link/LinkTraffic.h"
#include "engine/shared/Allgemein.h"
#include "windows/main/Start.h"

#include "engine/platform/TextFiles.h"
#include "windows/controls/WindowExchanges.h"
#include "windows/controls/WindowFeedback.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QSerialPort>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <thread>

using namespace std::chrono_literals;

namespace {

// Three-byte framed replies written into the terminal; the trace tests show kAck logged as
// <STX><ACK><ETX>, and the rows using kNak expect the "Fehler Datenübertragung" status.
const QByteArray kAck("\x02\x06\x03");
const QByteArray kNak("\x02\x15\x03");

// Splits on CR LF and drops empty pieces, so the trailing separator does not count: "a\r\nb\r\n"
// gives "a", "b", "" and then "b". Empty text gives an empty string.
QString lastLine(const QString& text) {
    QStringList lines = text.split(QStringLiteral("\r\n"));
    lines.removeAll(QString());
    return lines.isEmpty() ? QString() : lines.last();
}

// Builds the recorder entry the tests expect for a transfer error: the given text with the
// "Datenübertragung" caption.
MessageRecorder::Message transferMessage(const char* text) {
    return {QString::fromUtf8(text), QStringLiteral("Datenübertragung")};
}

// The far end in a thread of its own, so that it reads while the tool's
// thread is busy closing the port: it takes `expected` bytes, starting after
// `pause`, and sends `line` over and over meanwhile.
class FarEnd {
public:
    // The lambda holds the terminal by reference, so the terminal must outlive this object.
    // received_ is declared before thread_, so it is constructed before the thread starts
    // appending to it. Each pass reads up to 64 KiB and, if line is set, writes it once more.
    FarEnd(PseudoTerminal& terminal, qsizetype expected, std::chrono::milliseconds pause,
           QByteArray line = {})
        : thread_([&terminal, expected, pause, line, this] {
              // The deadline is taken before the pause, so the pause counts toward the 20 s limit.
              const auto deadline = std::chrono::steady_clock::now() + 20s;
              std::this_thread::sleep_for(pause);
              while (received_.size() < expected && std::chrono::steady_clock::now() < deadline) {
                  received_ += terminal.readSome(64 * 1024);
                  if (!line.isEmpty())
                      terminal.writeSome(line);
                  std::this_thread::sleep_for(1ms);
              }
          }) {}
    // Joining here means a test that never asks for received() still does not destroy a joinable
    // std::thread, which would call std::terminate.
    ~FarEnd() {
        if (thread_.joinable())
            thread_.join();
    }
    // Blocks until the thread has stopped (expected bytes seen or deadline passed), so the buffer
    // is read only after all writes to it are done.
    const QByteArray& received() {
        thread_.join();
        return received_;
    }

private:
    QByteArray received_;
    std::thread thread_;
};

} // namespace

class LinkTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<PseudoTerminal> terminal_;
    // Created in init before the main window starts, and deleted in cleanup after session::endAll.
    MessageRecorder* recorder_ = nullptr;
    Start* start_ = nullptr;

    DeviceLink& link() { return start_->link(); }
    QString trafficText() { return session::traffic().log().text(); }

    // The trace file as switching the trace on opens it, with the trace on.
    static bool openTraceFile(const QTemporaryDir& dir, int& number) {
        // A nonzero result from openForOutput counts as failure, and then the trace is not
        // switched on. The file is handed to the traffic before the trace goes on, so the first
        // traced record already has a file.
        number = textfiles::freeFile();
        if (textfiles::openForOutput(number, dir.filePath(QStringLiteral("dect_trace"))))
            return false;
        session::traffic().setTraceFile(number);
        session::link().setTraceOn(true);
        return true;
    }

    // What the trace file holds once the lines waiting are written and it
    // is closed.
    QString closedTraceFileText(const QTemporaryDir& dir, int number) {
        // Records still waiting are flushed before the file number is closed, or they would be
        // missing from what is read back. The file is decoded as Latin-1, matching the bytes
        // written. If the file cannot be opened, an empty string comes back and the caller's regex
        // fails.
        session::traffic().flushTraceRecords();
        textfiles::close(number);
        QFile file(dir.filePath(QStringLiteral("dect_trace")));
        return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()) : QString();
    }

    // The default status is the one tests without their own status expect to see after an ACK.
    void send(const QByteArray& txText, const QString& statusText = QStringLiteral("gesendet")) {
        link().Senden(txText, statusText);
    }

private Q_SLOTS:
    // Port 1 is mapped to the terminal before the main window starts, so the link opens the
    // terminal's device. A failing QVERIFY returns early from init.
    void init() {
        terminal_ = std::make_unique<PseudoTerminal>();
        QVERIFY(terminal_->isValid());
        terminal_->useAsPort(1);
        recorder_ = new MessageRecorder;
        start_ = session::startMainWindow(false);
        QVERIFY(link().portOpen());
    }
    // The session ends first, so the link lets go of the device before the recorder and the
    // terminal are destroyed.
    void cleanup() {
        session::endAll();
        delete recorder_;
        terminal_.reset();
    }

    // Start and end characters are decimal codes as strings: "2" and "3" log as STX and ETX, "13"
    // as CR, and an empty start means none. A text that already starts with STX and ends with ETX
    // goes out unchanged. The last row ends in ETX and gets no CR either; its bytes show in the
    // log one character per byte, \xe4 as "ä".
    void sendenFramesLogsAndStartsTheTimer_data() {
        QTest::addColumn<QByteArray>("txText");
        QTest::addColumn<QString>("startChar");
        QTest::addColumn<QString>("endChar");
        QTest::addColumn<QByteArray>("wire");
        QTest::addColumn<QString>("logLine");
        QTest::newRow("framed command unchanged despite framing characters")
            << QByteArray("\x02T=1\x03") << QStringLiteral("2") << QStringLiteral("3")
            << QByteArray("\x02T=1\x03") << QStringLiteral("<STX>T=1<ETX>");
        QTest::newRow("AT with defaults gets CR")
            << QByteArray("AT") << QString() << QStringLiteral("13") << QByteArray("AT\r")
            << QStringLiteral("AT<CR>");
        QTest::newRow("start and end characters")
            << QByteArray("S") << QStringLiteral("2") << QStringLiteral("3")
            << QByteArray("\x02S\x03") << QStringLiteral("<STX>S<ETX>");
        QTest::newRow("empty text sends a single CR")
            << QByteArray() << QString() << QStringLiteral("13") << QByteArray("\r")
            << QStringLiteral("<CR>");
        QTest::newRow("high bytes pass unchanged")
            << QByteArray("\xe4\x80\x03") << QString() << QStringLiteral("13")
            << QByteArray("\xe4\x80\x03") << QStringLiteral("ä\u0080<ETX>");
    }
    // A partial reply is placed in the receive buffer first, and the send is expected to discard
    // it, start a 3000 ms reply timer and record no message.
    void sendenFramesLogsAndStartsTheTimer() {
        QFETCH(QByteArray, txText);
        QFETCH(QString, startChar);
        QFETCH(QString, endChar);
        QFETCH(QByteArray, wire);
        QFETCH(QString, logLine);
        session::changeLinkSettings([&](LinkSettingsType& settings) {
            settings.StartChar = startChar;
            settings.EndChar = endChar;
        });
        terminal_->write("half a reply");
        QTRY_COMPARE(session::link().RxBuffer(), QByteArray("half a reply"));
        send(txText);

        QCOMPARE(terminal_->read(wire.size()), wire);
        QCOMPARE(session::link().lastFrame(), wire);
        QCOMPARE(lastLine(trafficText()), logLine);
        QVERIFY(session::link().RxBuffer().isEmpty());
        QVERIFY(link().replyTimerRunning());
        QCOMPARE(link().replyTimerInterval().count(), 3000);
        QVERIFY(recorder_->messages().isEmpty());
    }

    // Resending the stored frame "AT\r" appends another CR: 3 bytes then 4 bytes, 7 in all,
    // "AT\rAT\r\r".
    void sendingTheSameTextAgainAddsAnotherEndCharacter() {
        send("AT");
        send(session::link().lastFrame());
        QCOMPARE(terminal_->read(7), QByteArray("AT\rAT\r\r"));
    }

    // Each AT line gets a CR (3 + 16 = 19 bytes on the wire) and a log line numbered (1), (2), and
    // no reply timer is started.
    void sendenAtNumbersItsLinesAndStartsNoTimer() {
        link().SendenAT("AT");
        link().SendenAT("AT ^ SOAC1234,1");
        QCOMPARE(terminal_->read(19), QByteArray("AT\rAT ^ SOAC1234,1\r"));
        QCOMPARE(trafficText(), QStringLiteral("(1)  AT<CR>\r\n(2)  AT ^ SOAC1234,1<CR>\r\n"));
        QVERIFY(!link().replyTimerRunning());
    }

    // The 5-byte parameter frame goes out as given, leaves the log empty, and arms the reply timer
    // at 2000 ms instead of 3000.
    void parameterSendWritesNoLogLineAndWaitsTwoSeconds() {
        link().SendenParameter(QByteArray("\x02P:x\x03"), QStringLiteral("gesendet"));
        QCOMPARE(terminal_->read(5), QByteArray("\x02P:x\x03"));
        QVERIFY(trafficText().isEmpty());
        QCOMPARE(link().replyTimerInterval().count(), 2000);
        QVERIFY(link().replyTimerRunning());
    }

    // The split row sends the STX alone and then ACK ETX, so the link must join two separate reads
    // into one reply.
    void acknowledgementsSetTheStatusLine_data() {
        QTest::addColumn<QList<QByteArray>>("chunks");
        QTest::addColumn<QString>("status");
        QTest::newRow("ACK in one chunk")
            << QList<QByteArray>{kAck} << QStringLiteral("Ruhestellung KRN-11");
        QTest::newRow("ACK split over two notifications")
            << QList<QByteArray>{"\x02", "\x06\x03"} << QStringLiteral("Ruhestellung KRN-11");
        QTest::newRow("NAK") << QList<QByteArray>{kNak}
                             << QStringLiteral("Fehler Datenübertragung");
    }
    void acknowledgementsSetTheStatusLine() {
        QFETCH(QList<QByteArray>, chunks);
        QFETCH(QString, status);
        send("\x02S\x03", QStringLiteral("Ruhestellung KRN-11"));
        terminal_->read(3);
        for (const QByteArray& chunk : chunks) {
            terminal_->write(chunk);
            // For every chunk but the last the condition holds at once. For the last, it waits
            // until the buffer has been consumed. The 20 ms pause makes each chunk arrive as its
            // own read.
            QTRY_VERIFY(session::link().RxBuffer().isEmpty() || chunk != chunks.last());
            QTest::qWait(20);
        }
        QTRY_COMPARE(start_->statusText(), status);
        QVERIFY(!link().replyTimerRunning());
        QVERIFY(trafficText().endsWith(QStringLiteral("<STX>S<ETX>\r\n")));
        QVERIFY(recorder_->messages().isEmpty());
    }

    // The exchange that awaited a reply routes it: an acknowledgement after
    // a command is the main window's.
    void anAcknowledgementGoesWhereItsExchangeWasSent() {
        // After a plain send, the ACK must set the main status and must not emit
        // listStatusChanged. The 50 ms wait gives a late emission time to show up.
        QSignalSpy listStatusSpy(&session::exchanges(), &WindowExchanges::listStatusChanged);
        send("\x02S\x03", QStringLiteral("Ruhestellung KRN-11"));
        terminal_->read(3);
        terminal_->write(kAck);
        QTRY_COMPARE(start_->statusText(), QStringLiteral("Ruhestellung KRN-11"));
        QTest::qWait(50);
        QVERIFY(listStatusSpy.isEmpty());
    }

    void listRecordRepliesGoToTheStationWindow_data() {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("listStatus");
        QTest::newRow("ACK") << kAck << QStringLiteral("Liste gesendet");
        QTest::newRow("NAK") << kNak << QStringLiteral("Fehler Datenübertragung");
    }
    // The 10-byte list record's reply, ACK or NAK, must reach the exchanges window exactly once.
    // The main status keeps the text given at send time.
    void listRecordRepliesGoToTheStationWindow() {
        QFETCH(QByteArray, reply);
        QFETCH(QString, listStatus);
        QSignalSpy listStatusSpy(&session::exchanges(), &WindowExchanges::listStatusChanged);
        QVERIFY(session::link().SendenListe(QByteArray("\x02L:101:AB\x03"),
                                            QStringLiteral("Liste gesendet")));
        terminal_->read(10);
        terminal_->write(reply);
        QTRY_COMPARE(listStatusSpy.size(), 1);
        QCOMPARE(listStatusSpy.first().first().toString(), listStatus);
        QCOMPARE(start_->statusText(), QStringLiteral("Liste gesendet"));
    }

    // With the trace on, an ACK is logged with an elapsed-seconds prefix and nine spaces before
    // the reply text.
    void withTheTraceOnAcknowledgementsAreLogged() {
        session::link().setTraceOn(true);
        send("\x02S\x03", QStringLiteral("Ruhestellung KRN-11"));
        terminal_->write(kAck);
        QTRY_COMPARE(start_->statusText(), QStringLiteral("Ruhestellung KRN-11"));
        QVERIFY(!link().replyTimerRunning());
        const QString line = lastLine(trafficText());
        QVERIFY2(line.startsWith(u'(') &&
                     line.endsWith(QStringLiteral(" s)         <STX><ACK><ETX>")),
                 qPrintable(line));
    }

    // Two complete lines are logged and "part" stays buffered. The log then splits into 4 pieces:
    // the sent line, two reply lines, and the empty piece after the last CR LF.
    void textLinesAreLoggedAndAPartialLineWaits() {
        send("AT");
        terminal_->write("AT+ECHO\rOK\rpart");
        QTRY_COMPARE(session::link().RxBuffer(), QByteArray("part"));
        const QStringList lines = trafficText().split(QStringLiteral("\r\n"));
        QCOMPARE(lines.size(), 4);
        QVERIFY2(lines[1].contains(
                     QRegularExpression(QStringLiteral("^\\(\\d+\\.\\d\\d s\\)  AT\\+ECHO<CR>$"))),
                 qPrintable(lines[1]));
        QVERIFY2(lines[2].contains(
                     QRegularExpression(QStringLiteral("^\\(\\d+\\.\\d\\d s\\)         OK<CR>$"))),
                 qPrintable(lines[2]));
        // Text lines do not stop the reply timer.
        QVERIFY(link().replyTimerRunning());
    }

    // ACK, "line" and CR arrive in one write. Because the CR ends the reply, the whole 8 bytes are
    // taken as one reply instead of stopping at the ETX. The sent frame's line stays the only log
    // line, and the 50 ms wait gives the reply time to be handled.
    void aCrAnywhereWinsOverAnEarlierEtx() {
        send("\x02S\x03", QStringLiteral("Ruhestellung KRN-11"));
        terminal_->write(QByteArray(kAck) + "line\r");
        QTRY_VERIFY(trafficText().count(QStringLiteral("\r\n")) == 1);
        QTest::qWait(50);
        // One reply STX ACK ETX "line" CR: starts with STX, longer than 3, dropped.
        QCOMPARE(start_->statusText(), QString());
        QVERIFY(link().replyTimerRunning());
        QVERIFY(session::link().RxBuffer().isEmpty());
    }

    // The expected file holds four records in send and receive order: the sent frame, the ACK, the
    // text line, then the numbered AT line.
    void theTraceFileGetsEveryLineInOrder() {
        QTemporaryDir dir;
        int number = 0;
        QVERIFY(openTraceFile(dir, number));
        session::traffic().setTraceOptionSelected(true);

        send("\x02T=1\x03");
        terminal_->write(kAck);
        QTRY_COMPARE(start_->statusText(), QStringLiteral("gesendet"));
        terminal_->write("TRC 1\r");
        QTRY_VERIFY(trafficText().endsWith(QStringLiteral("TRC 1<CR>\r\n")));
        link().SendenAT("AT");

        const QString content = closedTraceFileText(dir, number);
        // Sent frames stand between LFs, replies end with one; every record ends with CR LF.
        const QRegularExpression expected(
            QStringLiteral("^\n<STX>T=1<ETX>\n\r\n"
                           "\\(\\d+\\.\\d\\d s\\)         <STX><ACK><ETX>\n\r\n"
                           "\\(\\d+\\.\\d\\d s\\)         TRC 1<CR>\n\r\n"
                           "\n\\(1\\)  AT<CR>\n\r\n$"));
        QVERIFY2(expected.match(content).hasMatch(), qPrintable(content));
    }

    // A name without a Latin-1 form shows in the box as it is and reaches
    // the trace file as "?", and lines go on being logged in both.
    void aNameBeyondLatin1ShowsInTheBoxAndAsQuestionMarkInTheFile() {
        QTemporaryDir dir;
        int number = 0;
        QVERIFY(openTraceFile(dir, number));
        // Index 13 is the name used for CR, as the <CR> in other tests' logs shows. Replacing it
        // with a character outside Latin-1 makes the box and the file differ; it is restored
        // before the second line.
        QStringList names = wire::controlCharNames();
        names[13] = QStringLiteral("\u21b5");
        session::traffic().setControlCharNames(names);

        terminal_->write("TRC 1\r");
        QTRY_VERIFY(trafficText().endsWith(QStringLiteral("TRC 1<\u21b5>\r\n")));
        session::traffic().setControlCharNames(wire::controlCharNames());
        terminal_->write("TRC 2\r");
        QTRY_VERIFY(trafficText().endsWith(QStringLiteral("TRC 2<CR>\r\n")));

        const QString content = closedTraceFileText(dir, number);
        const QRegularExpression expected(
            QStringLiteral("^\\(\\d+\\.\\d\\d s\\)         TRC 1<\\?>\n\r\n"
                           "\\(\\d+\\.\\d\\d s\\)         TRC 2<CR>\n\r\n$"));
        QVERIFY2(expected.match(content).hasMatch(), qPrintable(content));
    }

    // The timer is 3000 ms, so 6000 ms leaves slack. Exactly one time-out message must be
    // recorded.
    void aMissingReplyTimesOut() {
        send("\x02S\x03");
        QTRY_VERIFY_WITH_TIMEOUT(session::link().ReplyTimedOut(), 6000);
        QCOMPARE(recorder_->messages(),
                 QList<MessageRecorder::Message>{transferMessage("Fehler: Time-Out")});
        // A late reply is still evaluated.
        terminal_->write(kAck);
        QTRY_COMPARE(start_->statusText(), QStringLiteral("gesendet"));
    }

    // 1 MiB of 'x' with every 97th byte set to i % 251; values 3 and 13 are replaced by 0, so no
    // ETX or CR appears. For example, i = 291 gives 40 and i = 0 gives 0. Only the final CR ends
    // the data. The log must stay at or below 20000 characters and end with <CR>.
    void garbageAndLongUnterminatedDataAreHeldUntilATerminator() {
        QByteArray garbage(1 << 20, 'x');
        for (qsizetype i = 0; i < garbage.size(); i += 97)
            garbage[i] = char(i % 251 == 3 || i % 251 == 13 ? 0 : i % 251);
        terminal_->write(garbage);
        QTRY_VERIFY_WITH_TIMEOUT(session::link().RxBuffer().size() + trafficText().size() > 0,
                                 5000);
        terminal_->write("\r");
        QTRY_VERIFY(session::link().RxBuffer().isEmpty());
        QVERIFY(trafficText().size() <= 20000);
        QVERIFY(trafficText().endsWith(QStringLiteral("<CR>\r\n")));
    }

    // An end code of 300 does not fit a byte; a frame already framed still goes out unchanged,
    // with no message and error number 0.
    void aFramingCharacterThatIsNoCodeSparesFramedCommands() {
        session::changeLinkSettings(
            [](LinkSettingsType& settings) { settings.EndChar = QStringLiteral("300"); });
        send("\x02T=1\x03");
        QCOMPARE(terminal_->read(5), QByteArray("\x02T=1\x03"));
        QCOMPARE(recorder_->messages(), QList<MessageRecorder::Message>());
        QCOMPARE(session::link().lastErrorNumber(), 0);
    }

    // An end character that is not a number makes the link report error 5 once, yet Senden returns
    // true and the single byte "S" still reaches the wire.
    void sendErrorsAreReportedByNumber() {
        // Framing characters that are no character code.
        session::changeLinkSettings(
            [](LinkSettingsType& settings) { settings.EndChar = QStringLiteral("x"); });
        // The frame goes out unframed: it is sent, and a run of its own.
        QVERIFY(link().Senden("S", QStringLiteral("gesendet")));
        QCOMPARE(recorder_->messages(),
                 QList<MessageRecorder::Message>{transferMessage("Fehler-Nr.: 5")});
        QCOMPARE(session::link().lastErrorNumber(), 5);
        QCOMPARE(terminal_->read(1), QByteArray("S"));
    }

    void aMissingDeviceEndsTheSendWithOneMessage() {
        link().closePort();
        // Points port 1 at a path with no device, so the send's attempt to open the port fails.
        qputenv("KRN_PP_COM1", "/dev/krn-pp-no-such-device");
        send("\x02S\x03");
        // The failure must give one "not available" message, error 8010, and neither a running
        // timer nor a time-out, since nothing was sent.
        QCOMPARE(recorder_->messages(), QList<MessageRecorder::Message>{
                                            transferMessage("Schnittstelle nicht verfügbar !")});
        QCOMPARE(session::link().lastErrorNumber(), 8010);
        QVERIFY(!session::link().ReplyTimedOut());
        QVERIFY(!link().replyTimerRunning());
    }

    void aPortHeldByAnotherProgramIsNotAvailable() {
        link().closePort();
        // A second QSerialPort holds the device open, so the link's open fails with 8010. holder
        // closes when the test returns.
        QSerialPort holder(terminal_->devicePath());
        QVERIFY(holder.open(QIODevice::ReadWrite));
        send("\x02S\x03");
        QCOMPARE(recorder_->messages(), QList<MessageRecorder::Message>{
                                            transferMessage("Schnittstelle nicht verfügbar !")});
        QCOMPARE(session::link().lastErrorNumber(), 8010);
        // Nothing went out, so no time-out follows.
        QVERIFY(!link().replyTimerRunning());
        QVERIFY(!session::link().ReplyTimedOut());
    }

    // A long record still queued when the port closes gets its time on the
    // line, without holding the caller: the far end receives all of it, and
    // only then is the port closed.
    void closingThePortLetsAQueuedRecordGoOut() {
        // The 300 KiB record cannot all be taken by the terminal at once, so output is still
        // queued when closePort runs. The far end waits 200 ms before reading, so the close starts
        // with bytes pending.
        const QByteArray record = QByteArray("\x02L:101:") + QByteArray(300 * 1024, 'A') + '\x03';
        QVERIFY(link().SendenListe(record, QStringLiteral("Liste gesendet")));
        QVERIFY(link().bytesQueued() > 0);
        QSignalSpy closed(&link(), &DeviceLink::portClosed);
        FarEnd farEnd(*terminal_, record.size(), 200ms);

        link().closePort();

        // closePort returns at once with the port closed to callers but still closing. portClosed
        // comes only after the far end has drained the record, within 20 s.
        QVERIFY(!link().portOpen());
        QVERIFY(link().portClosing());
        QVERIFY(closed.isEmpty());
        QVERIFY(closed.wait(20000));
        QVERIFY(!link().portClosing());
        QVERIFY(!link().listGoingOut());
        QCOMPARE(farEnd.received(), record);
    }

    // With nothing queued the device is free again before closePort returns.
    void aCloseWithNothingQueuedIsDoneAtOnce() {
        QSignalSpy closed(&link(), &DeviceLink::portClosed);

        link().closePort();

        // portClosed must already have fired once when closePort returns. The device is then free,
        // so another QSerialPort can open it.
        QCOMPARE(closed.size(), 1);
        QVERIFY(!link().portClosing());
        QVERIFY(!link().portOpen());
        QSerialPort holder(terminal_->devicePath());
        QVERIFY(holder.open(QIODevice::ReadWrite));
    }

    // A far end that reads nothing holds the close for the wire time of what
    // was queued and the margin, no longer; the rest is dropped.
    void aCloseThatNobodyReadsEndsAtItsDeadline() {
        // Drives MSComm directly at 460800 baud; its setters and Output return zero on success.
        // The close must last at least 90% of the wire time of the queued bytes plus kDrainMargin,
        // and may run 2 s past it. Afterwards the terminal yields exactly the bytes taken before
        // the close and nothing within 100 ms more. For example, if 60000 of 163840 bytes stayed
        // queued, it yields 103840.
        constexpr int baudRate = 460800;
        link().closePort();
        MSComm port;
        QVERIFY(!port.setSettings(QStringLiteral("%1,N,8,1").arg(baudRate)));
        QVERIFY(!port.setPortOpen(true));
        const QByteArray bytes(160 * 1024, 'A');
        QVERIFY(!port.Output(bytes));
        // The terminal takes what fits; the rest stays queued.
        QTest::qWait(200);
        const qint64 queued = port.bytesQueued();
        QVERIFY(queued > 0);
        const auto deadline = MSComm::transmitTime(queued, baudRate) + MSComm::kDrainMargin;
        QSignalSpy closed(&port, &MSComm::closed);
        QElapsedTimer clock;
        clock.start();

        port.setPortOpen(false);

        QVERIFY(port.isClosing());
        QVERIFY(closed.wait(int((deadline + 2s).count())));
        QVERIFY2(
            clock.elapsed() >= deadline.count() * 9 / 10,
            qPrintable(QStringLiteral("%1 ms of %2").arg(clock.elapsed()).arg(deadline.count())));
        QVERIFY(!port.isClosing());
        const qsizetype written = bytes.size() - queued;
        QCOMPARE(terminal_->read(written, 2s).size(), written);
        QVERIFY(terminal_->read(1, 100ms).isEmpty());
        QSerialPort holder(terminal_->devicePath());
        QVERIFY(holder.open(QIODevice::ReadWrite));
    }

    // The port, closed as the link goes, flushes and reads while the far end
    // keeps sending: none of that may reach the half-destroyed link.
    void aLinkDestroyedWithOutputQueuedWhileTheFarEndSends() {
        // A second DeviceLink with its own WindowFeedback opens the device after the main link
        // lets go of it. The far end keeps sending a text line while it reads. Destroying the link
        // with the record queued must still deliver every byte of it.
        const QByteArray record = QByteArray("\x02L:101:") + QByteArray(300 * 1024, 'A') + '\x03';
        WindowFeedback feedback;
        auto other = std::make_unique<DeviceLink>(feedback);
        other->setSettings(defaultLinkSettings());
        link().closePort();
        QVERIFY(other->InitCOM());
        QVERIFY(other->SendenListe(record, QStringLiteral("Liste gesendet")));
        FarEnd farEnd(*terminal_, record.size(), 100ms, "TRC 000001 BS1 RSSI -60\r");

        other.reset();

        QCOMPARE(farEnd.received().size(), record.size());
    }

    // A hang-up in the middle of an exchange is said as such, once, and not
    // followed by a time-out.
    void aHangUpDuringAnExchangeIsReportedInsteadOfATimeOut() {
        // After the hang-up, exchangeEnded must fire once with PortError, and one message must
        // name the device path and port 1. The 3500 ms wait runs past the 3000 ms reply timer, to
        // show that no time-out message or second end follows.
        QSignalSpy ended(&link(), &DeviceLink::exchangeEnded);
        send("\x02S\x03");
        QCOMPARE(terminal_->read(3), QByteArray("\x02S\x03"));
        const QString device = terminal_->devicePath();
        terminal_->hangUp();

        QTRY_COMPARE(ended.size(), 1);
        QCOMPARE(ended.first().first().value<exchange::Ended>().outcome,
                 exchange::Outcome::PortError);
        const MessageRecorder::Message lost{
            QStringLiteral("Verbindung zu Gerät %1 (Port 1) unterbrochen").arg(device),
            QStringLiteral("Datenübertragung")};
        QCOMPARE(recorder_->messages(), QList<MessageRecorder::Message>{lost});
        QTest::qWait(3500);
        QCOMPARE(recorder_->messages().size(), 1);
        QCOMPARE(ended.size(), 1);
    }

    void aDeviceThatGoesAwayIsClosedAndWorksAgainWhenBack() {
        // The link must notice the hang-up and close the port by itself. A send then reports the
        // port as not available.
        terminal_->hangUp();
        QTRY_VERIFY(!link().portOpen());
        send("\x02S\x03");
        QCOMPARE(recorder_->messages(), QList<MessageRecorder::Message>{
                                            transferMessage("Schnittstelle nicht verfügbar !")});

        recorder_->clear();
        // A fresh terminal registered as port 1 lets the next send reopen the port without any
        // message. value(0) yields an empty text when the list is empty.
        terminal_ = std::make_unique<PseudoTerminal>();
        terminal_->useAsPort(1);
        send("\x02S\x03");
        QCOMPARE(terminal_->read(3), QByteArray("\x02S\x03"));
        QVERIFY2(recorder_->messages().isEmpty(), qPrintable(recorder_->messages().value(0).text));
    }
};

// The moc include is needed because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(LinkTest)
#include "tst_link.moc"
