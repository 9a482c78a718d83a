/*
 * Drives the base-station window through whole sessions: each test writes a list file into a fresh
 * temporary working directory, starts the main window with a pseudo terminal or a simulated
 * handset as port 1, opens the window and clicks its send button. What reaches the terminal is
 * read back and compared byte for byte with a record built by record(). The window's and the main
 * window's status texts, the recorder's message boxes and beeps, and the link's reply timer show
 * how the exchange went. The later tests use long lists, so the record is still leaving the port
 * while the test clicks again, sends from other windows or closes the tool. init and cleanup
 * bracket every test, so the session, recorder, terminal and directory never carry over.
 */
#include "EventLoopLatency.h"
#include "MessageRecorder.h"
#include "PseudoTerminal.h"
#include "SimulatedHandset.h"
#include "ToolSession.h"

#include "engine/link/DeviceLink.h"
#include "engine/link/LinkTexts.h"
#include "engine/link/LinkTraffic.h"
#include "engine/link/Wire.h"
#include "engine/platform/Clock.h"
#include "engine/platform/TextFiles.h"
#include "engine/shared/Allgemein.h"
#include "windows/baselist/Basis.h"
#include "windows/controls/Forms.h"
#include "windows/controls/WindowExchanges.h"
#include "windows/main/Start.h"
#include "windows/trace/SIM.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSerialPort>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using Message = MessageRecorder::Message;
using namespace std::chrono_literals;

namespace {

const QByteArray kAcknowledgedEmptyList("\x02L:101:\x03");

// Builds the record the tool is expected to send: the byte 0x02, "L:", the colour digit and
// two-digit time, a colon, the list lines run together, then the byte 0x03. record("101", "A") is
// nine bytes long.
QByteArray record(const QByteArray& colourAndTime, const QByteArray& lines) {
    return '\x02' + QByteArray("L:") + colourAndTime + ':' + lines + '\x03';
}

// "00000AB3\r\n" ... : what a long list looks like, and the same lines run
// together as they go out.
struct LongList {
    QByteArray file;
    QByteArray joined;
};
LongList longList(int lines) {
    LongList list;
    for (int i = 0; i < lines; ++i) {
        const QByteArray line = QByteArray::number(i).rightJustified(5, '0') + "AB3";
        list.file += line + "\r\n";
        list.joined += line;
    }
    return list;
}

// The record drops CR and LF wherever they stand, so the noise expected on the line is the noise
// without them.
QByteArray withoutLineEnds(QByteArray bytes) {
    bytes.replace('\r', QByteArray());
    bytes.replace('\n', QByteArray());
    return bytes;
}

// Every byte value, NULs and high bytes among them, in a scrambled order.
QByteArray binaryNoise() {
    // The i/256 term shifts each run of 256 by one, and since 167 is odd each run holds every byte
    // value once: 4096 bytes give each value sixteen times.
    QByteArray noise;
    for (int i = 0; i < 4096; ++i)
        noise.append(char((i * 167 + i / 256) & 0xFF));
    return noise;
}

} // namespace

// Each test gets a clean working directory, terminal and message recorder from init, so files,
// recorded boxes and beeps never carry over from an earlier test.
class BasisWindowTest : public QObject {
    Q_OBJECT

private:
    // The test's working directory: list files are written here, and the window's status texts
    // name them under this path.
    std::unique_ptr<QTemporaryDir> dir_;
    QString previousDirectory_;
    std::unique_ptr<PseudoTerminal> terminal_;
    // Created in init and deleted in cleanup after the session has ended; the tests read the
    // message boxes and beeps it collected.
    MessageRecorder* recorder_ = nullptr;

    // Truncating replaces a file written earlier in the same test, as the reopening test needs
    // when it writes a new list.
    void writeListFile(const QByteArray& content) {
        QFile file(dir_->filePath(Basis::listFileName()));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(file.write(content), content.size());
    }

    static QComboBox* grau(Basis* window) {
        return window->findChild<QComboBox*>(QStringLiteral("grau"));
    }
    static QLineEdit* grau4(Basis* window) {
        return window->findChild<QLineEdit*>(QStringLiteral("grau4"));
    }
    static QWidget* control(Basis* window, const QString& name) {
        return window->findChild<QWidget*>(name);
    }
    static QString listShown(Basis* window) {
        return window->findChild<QPlainTextEdit*>(QStringLiteral("Liste"))->toPlainText();
    }
    // Command2 is the window's send button.
    static void clickSend(Basis* window) {
        window->findChild<QPushButton*>(QStringLiteral("Command2"))->click();
    }
    static DeviceLink& link() { return forms::get<Start>()->link(); }

    // The main window on the test's own terminal, and the station window.
    Basis* openOnTerminal() {
        // The terminal is made port 1 before the main window starts, so the link the window sends
        // on writes to the test's terminal.
        terminal_->useAsPort(1);
        session::startMainWindow(true);
        return forms::show<Basis>();
    }

    // What the tool wrote, waiting for `expected` bytes, and making sure
    // nothing follows.
    QByteArray bytesOnTheLine(qsizetype expected) {
        // The first read waits up to 20 s for the expected bytes; the second allows 100 ms for one
        // more, so any extra byte shows in the comparison. With 0 expected, only the 100 ms check
        // runs, which shows that nothing was written.
        QByteArray bytes = terminal_->read(expected, 20s);
        bytes += terminal_->read(1, 100ms);
        return bytes;
    }

private Q_SLOTS:
    // The temporary directory becomes the current directory, so the list file the window looks for
    // is the one each test writes.
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        previousDirectory_ = QDir::currentPath();
        QVERIFY(QDir::setCurrent(dir_->path()));
        terminal_ = std::make_unique<PseudoTerminal>();
        QVERIFY(terminal_->isValid());
        recorder_ = new MessageRecorder;
    }
    // The session ends first, while the recorder and terminal it may still use exist; the old
    // directory is restored before the temporary one is removed.
    void cleanup() {
        session::endAll();
        delete recorder_;
        terminal_.reset();
        QDir::setCurrent(previousDirectory_);
        dir_.reset();
    }

    // Opening reads the list file and keeps it open under ListFileNumber as Liste1.txt; the
    // editing controls start disabled, and only send and close (Command3) are usable.
    void opensWithColourOneTheTimeHiddenAndTheEditorGreyed() {
        writeListFile("a\r\n");
        Basis* window = openOnTerminal();
        QCOMPARE(window->windowTitle(), QStringLiteral("Basisstationen"));
        QCOMPARE(grau(window)->count(), 4);
        for (int i = 0; i < 4; ++i)
            QCOMPARE(grau(window)->itemText(i), QString::number(i + 1));
        QCOMPARE(grau(window)->currentText(), QStringLiteral("1"));
        QCOMPARE(grau4(window)->text(), QStringLiteral("01"));
        QCOMPARE(grau4(window)->maxLength(), 2);
        QVERIFY(grau4(window)->isHidden());
        QVERIFY(control(window, QStringLiteral("lgrau4"))->isHidden());
        for (const QString& inert :
             {QStringLiteral("BNR"), QStringLiteral("Z"), QStringLiteral("B"),
              QStringLiteral("Bearbeiten"), QStringLiteral("Erstellen"),
              QStringLiteral("Speichern"), QStringLiteral("Löschen"), QStringLiteral("Abbrechen"),
              QStringLiteral("Command1")})
            QVERIFY2(!control(window, inert)->isEnabled(), qPrintable(inert));
        QVERIFY(control(window, QStringLiteral("Command2"))->isEnabled());
        QVERIFY(control(window, QStringLiteral("Command3"))->isEnabled());
        QCOMPARE(window->statusText(), QString());
        QVERIFY(textfiles::isOpen(allgemein().ListFileNumber));
        QCOMPARE(allgemein().FileName, QStringLiteral("Liste1.txt"));
    }

    // A second trigger brings back the same window without reading the list again: its file number
    // is unchanged and the next free one follows right after it.
    void theMenuEntryOpensTheWindowOnce() {
        writeListFile("a\r\n");
        terminal_->useAsPort(1);
        Start* start = session::startMainWindow(true);
        QAction* mbasis = start->findChild<QAction*>(QStringLiteral("mbasis"));
        QVERIFY(mbasis->isVisible());
        mbasis->trigger();
        Basis* window = forms::existing<Basis>();
        QVERIFY(window && window->isVisible());
        const int listFile = allgemein().ListFileNumber;
        mbasis->trigger();
        QCOMPARE(forms::existing<Basis>(), window);
        QCOMPARE(allgemein().ListFileNumber, listFile);
        QCOMPARE(textfiles::freeFile(), listFile + 1);
    }

    void onlyGreyShowsTheTimeField_data() {
        QTest::addColumn<int>("index");
        QTest::addColumn<bool>("shown");
        QTest::newRow("red") << 0 << false;
        QTest::newRow("yellow") << 1 << false;
        QTest::newRow("green") << 2 << false;
        QTest::newRow("grey") << 3 << true;
    }
    // Whatever colour is chosen afterwards, the time typed while grey stays in the field; only
    // grey shows the field and its label.
    void onlyGreyShowsTheTimeField() {
        QFETCH(int, index);
        QFETCH(bool, shown);
        writeListFile("");
        Basis* window = openOnTerminal();
        grau(window)->setCurrentIndex(3);
        grau4(window)->setText(QStringLiteral("13"));
        grau(window)->setCurrentIndex(index);
        QCOMPARE(grau4(window)->isVisible(), shown);
        QCOMPARE(control(window, QStringLiteral("lgrau4"))->isVisible(), shown);
        QCOMPARE(grau4(window)->text(), QStringLiteral("13"));
    }

    // CR LF, a lone CR and a lone LF each end a line; a last line without an ending still shows
    // with one, and an empty file shows nothing.
    void theListShowsOneLinePerFileLine_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("shown");
        QTest::newRow("cr lf") << QByteArray("a\r\nb\r\nc\r\n") << QStringLiteral("a\nb\nc\n");
        QTest::newRow("lone cr") << QByteArray("a\rb\rc\r") << QStringLiteral("a\nb\nc\n");
        QTest::newRow("lone lf") << QByteArray("a\nb\nc\n") << QStringLiteral("a\nb\nc\n");
        QTest::newRow("no final terminator")
            << QByteArray("a\r\nb\r\nc") << QStringLiteral("a\nb\nc\n");
        QTest::newRow("empty file") << QByteArray() << QString();
    }
    void theListShowsOneLinePerFileLine() {
        QFETCH(QByteArray, content);
        QFETCH(QString, shown);
        writeListFile(content);
        Basis* window = openOnTerminal();
        QCOMPARE(listShown(window), shown);
        QCOMPARE(window->statusText(), QString());
    }

    // A missing file and a directory of the list file's name give different status texts, both
    // naming the full path.
    void aFileThatCannotBeReadLeavesTheListEmptyAndSendsNothing_data() {
        QTest::addColumn<bool>("directory");
        QTest::addColumn<QString>("problem");
        QTest::newRow("missing") << false << QStringLiteral("Datei nicht gefunden: %1");
        QTest::newRow("a directory of that name")
            << true << QStringLiteral("Datei nicht lesbar: %1");
    }
    void aFileThatCannotBeReadLeavesTheListEmptyAndSendsNothing() {
        QFETCH(bool, directory);
        QFETCH(QString, problem);
        if (directory)
            QVERIFY(QDir(dir_->path()).mkdir(Basis::listFileName()));
        const QString where = problem.arg(dir_->filePath(Basis::listFileName()));

        Basis* window = openOnTerminal();
        QVERIFY(window->isVisible());
        QCOMPARE(listShown(window), QString());
        QCOMPARE(window->statusText(), where);
        // The window still opens, but no list file number is held.
        QCOMPARE(allgemein().ListFileNumber, 0);

        // Sending without a readable file puts the load error in the status, writes nothing,
        // starts no reply timer and shows no message box.
        clickSend(window);
        QCOMPARE(window->statusText(), QStringLiteral("Liste nicht gesendet (%1)").arg(where));
        QCOMPARE(bytesOnTheLine(0), QByteArray());
        QVERIFY(!link().replyTimerRunning());
        QVERIFY(recorder_->messages().isEmpty());

        // Once the file is there, the same window sends it.
        if (directory)
            QVERIFY(QDir(dir_->path()).rmdir(Basis::listFileName()));
        writeListFile("x1\r\n");
        clickSend(window);
        // The default colour 1 and time 01 give the "101" in the record.
        QCOMPARE(bytesOnTheLine(record("101", "x1").size()), record("101", "x1"));
        QCOMPARE(window->statusText(), QStringLiteral("Liste gesendet"));
    }

    // Colour counts from 1 as in the record, while the combo index counts from 0. The time rows
    // fix the rule: empty, letters, 0 and -5 go out as 01, 25 as 20, single digits padded to two,
    // and the field then shows what went out.
    void theRecordGoesOutByteForByte_data() {
        QTest::addColumn<int>("colour");
        QTest::addColumn<QString>("time");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QByteArray>("expected");
        QTest::addColumn<QString>("timeShown");
        QTest::newRow("grey, 7 minutes, lines A and B")
            << 4 << QStringLiteral("7") << QByteArray("A\r\nB\r\n") << record("407", "AB")
            << QStringLiteral("07");
        QTest::newRow("yellow, letters, empty file") << 2 << QStringLiteral("xy") << QByteArray()
                                                     << record("201", "") << QStringLiteral("01");
        QTest::newRow("time 0") << 4 << QStringLiteral("0") << QByteArray("A") << record("401", "A")
                                << QStringLiteral("01");
        QTest::newRow("time 25") << 4 << QStringLiteral("25") << QByteArray("A")
                                 << record("420", "A") << QStringLiteral("20");
        QTest::newRow("time 5") << 4 << QStringLiteral("5") << QByteArray("A") << record("405", "A")
                                << QStringLiteral("05");
        QTest::newRow("time 12") << 4 << QStringLiteral("12") << QByteArray("A")
                                 << record("412", "A") << QStringLiteral("12");
        QTest::newRow("time empty")
            << 4 << QString() << QByteArray("A") << record("401", "A") << QStringLiteral("01");
        QTest::newRow("time -5") << 4 << QStringLiteral("-5") << QByteArray("A")
                                 << record("401", "A") << QStringLiteral("01");
        // A hidden time field still supplies its time: red sends 09.
        QTest::newRow("red with the time hidden") << 1 << QStringLiteral("9") << QByteArray("A")
                                                  << record("109", "A") << QStringLiteral("09");
        QTest::newRow("green, lone cr lines")
            << 3 << QStringLiteral("01") << QByteArray("a1\rb2\rc3\r") << record("301", "a1b2c3")
            << QStringLiteral("01");
        QTest::newRow("lone lf lines") << 1 << QStringLiteral("01") << QByteArray("a1\nb2\n")
                                       << record("101", "a1b2") << QStringLiteral("01");
        QTest::newRow("no final terminator") << 1 << QStringLiteral("01") << QByteArray("a1\r\nb2")
                                             << record("101", "a1b2") << QStringLiteral("01");
        // Only CR and LF are removed; every other byte, NULs and high bytes included, goes out
        // unchanged.
        QTest::newRow("binary noise")
            << 1 << QStringLiteral("01") << binaryNoise()
            << record("101", withoutLineEnds(binaryNoise())) << QStringLiteral("01");
    }
    void theRecordGoesOutByteForByte() {
        QFETCH(int, colour);
        QFETCH(QString, time);
        QFETCH(QByteArray, content);
        QFETCH(QByteArray, expected);
        QFETCH(QString, timeShown);
        writeListFile(content);
        Basis* window = openOnTerminal();
        // Typed into the box, never sent.
        window->findChild<QPlainTextEdit*>(QStringLiteral("Liste"))
            ->appendPlainText(QStringLiteral("typed"));
        // The index is colour - 1, so colour 4 selects the grey entry, the one that shows the time
        // field.
        grau(window)->setCurrentIndex(colour - 1);
        grau4(window)->setText(time);

        clickSend(window);
        QCOMPARE(bytesOnTheLine(expected.size()), expected);
        QCOMPARE(grau4(window)->text(), timeShown);
        QCOMPARE(window->statusText(), QStringLiteral("Liste gesendet"));
        // The link keeps the success text and the last frame it sent, which must equal what came
        // out of the terminal.
        QCOMPARE(session::link().successText(), QStringLiteral("Liste gesendet"));
        QCOMPARE(session::link().lastFrame(), expected);
    }

    // Changed start and end character settings do not wrap the list record, the list adds no line
    // to the traffic log and leaves the send time as it was.
    void noFrameCharactersNoTrafficLineAndNoSendTime() {
        writeListFile("A\r\n");
        Basis* window = openOnTerminal();
        session::changeLinkSettings(
            [](LinkSettingsType& settings) { settings.StartChar = QStringLiteral("65"); });
        session::changeLinkSettings(
            [](LinkSettingsType& settings) { settings.EndChar = QStringLiteral("13"); });
        // Restarted so sentAt has a known value; the wait below lets the clock move past it before
        // sending.
        session::traffic().restartElapsedTimes();
        const float sentAt = session::traffic().sentAt();
        // Bytes received before the send, so the test can see that the send empties the receive
        // buffer.
        terminal_->write("half a reply");
        QTRY_COMPARE(session::link().RxBuffer(), QByteArray("half a reply"));
        // A send that set the time now would tell.
        QTRY_VERIFY(daytime::secondsSinceMidnight() != sentAt);
        const QString trafficBefore = session::traffic().log().text();

        clickSend(window);
        QCOMPARE(bytesOnTheLine(record("101", "A").size()), record("101", "A"));
        QCOMPARE(session::traffic().log().text(), trafficBefore);
        QCOMPARE(session::traffic().sentAt(), sentAt);
        QCOMPARE(session::link().RxBuffer(), QByteArray());
        QVERIFY(link().replyTimerRunning());
        // 2 s from the last of the 9 bytes at 4800 baud.
        QCOMPARE(link().replyTimerInterval().count(), 2000 + 19);
    }

    void theAcknowledgementShowsInTheWindow_data() {
        QTest::addColumn<QStringList>("handsetOptions");
        QTest::addColumn<QString>("status");
        QTest::newRow("ACK") << QStringList{} << QStringLiteral("Liste gesendet");
        QTest::newRow("NAK") << QStringList{QStringLiteral("--nak")}
                             << QStringLiteral("Fehler Datenübertragung");
    }
    // A simulated handset answers the record; with --nak it refuses, and the window shows the
    // failure while the main window keeps the "Liste gesendet" set by the send.
    void theAcknowledgementShowsInTheWindow() {
        QFETCH(QStringList, handsetOptions);
        QFETCH(QString, status);
        SimulatedHandset handset(handsetOptions);
        handset.useAsPort(1);
        writeListFile("A\r\nB\r\n");
        Start* start = session::startMainWindow(true);
        Basis* window = forms::show<Basis>();
        // Spying before the click catches the one status change that the handset's answer brings.
        QSignalSpy listStatus(&session::exchanges(), &WindowExchanges::listStatusChanged);

        clickSend(window);
        QTRY_COMPARE(listStatus.size(), 1);
        QCOMPARE(window->statusText(), status);
        QCOMPARE(start->statusText(), QStringLiteral("Liste gesendet"));
        QVERIFY(!link().replyTimerRunning());
        QVERIFY(recorder_->messages().isEmpty());
    }

    // A silent handset never answers: the status first says the list was sent, then, once the
    // reply timer runs out, turns to the time-out text with one message box.
    void aListThatIsNotAnsweredEndsInATimeOut() {
        SimulatedHandset handset({QStringLiteral("--silent")});
        handset.useAsPort(1);
        writeListFile("A\r\n");
        session::startMainWindow(true);
        Basis* window = forms::show<Basis>();
        clickSend(window);
        QCOMPARE(window->statusText(), QStringLiteral("Liste gesendet"));
        QTRY_COMPARE_WITH_TIMEOUT(window->statusText(), QStringLiteral("Fehler: Time-Out"), 5000);
        QCOMPARE(recorder_->messages(), (QList<Message>{{QStringLiteral("Fehler: Time-Out"),
                                                         QStringLiteral("Datenübertragung")}}));
    }

    // With the handset's trace switched on, sending is refused with a warning box and one beep,
    // nothing is written and the list file is not opened a second time; switched off, the same
    // click sends.
    void withTheTraceOnNothingIsSent() {
        writeListFile("A\r\n");
        Basis* window = openOnTerminal();
        const int listFile = allgemein().ListFileNumber;
        session::link().setTraceOn(true);
        clickSend(window);
        QCOMPARE(recorder_->messages(), (QList<Message>{{QStringLiteral("Modus umschalten"),
                                                         QStringLiteral("Achtung !!!")}}));
        QCOMPARE(recorder_->beeps(), 1);
        QCOMPARE(window->statusText(), QString());
        QCOMPARE(bytesOnTheLine(0), QByteArray());
        QCOMPARE(textfiles::freeFile(), listFile + 1);

        session::link().setTraceOn(false);
        clickSend(window);
        QCOMPARE(bytesOnTheLine(record("101", "A").size()), record("101", "A"));
    }

    // Closing with Command3 ends the window and closes its list file; showing it again reads the
    // new file and resets the colour to 1 and the time to 01 with the field hidden.
    void reopeningRereadsTheFileAndStartsAfresh() {
        writeListFile("old\r\n");
        Basis* window = openOnTerminal();
        const int listFile = allgemein().ListFileNumber;
        grau(window)->setCurrentIndex(3);
        grau4(window)->setText(QStringLiteral("15"));
        window->findChild<QPushButton*>(QStringLiteral("Command3"))->click();
        QVERIFY(!forms::existing<Basis>());
        QVERIFY(!textfiles::isOpen(listFile));

        writeListFile("new\r\nlist\r\n");
        window = forms::show<Basis>();
        QCOMPARE(listShown(window), QStringLiteral("new\nlist\n"));
        QCOMPARE(grau(window)->currentText(), QStringLiteral("1"));
        QCOMPARE(grau4(window)->text(), QStringLiteral("01"));
        QVERIFY(grau4(window)->isHidden());
    }

    // After sending, only the window's own file number is in use, so the send's extra opening of
    // the file was closed again; closing the window then closes the window's number.
    void theSendOpensTheFileOnceMoreAndClosesItAgain() {
        writeListFile("A\r\n");
        Basis* window = openOnTerminal();
        const int listFile = allgemein().ListFileNumber;
        clickSend(window);
        QCOMPARE(bytesOnTheLine(record("101", "A").size()), record("101", "A"));
        QVERIFY(textfiles::isOpen(listFile));
        QCOMPARE(textfiles::freeFile(), listFile + 1);
        window->close();
        QVERIFY(!textfiles::isOpen(listFile));
    }

    void aRecordThatNeverReachedThePortIsNotReportedAsSent_data() {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QList<Message>>("messages");
        const QString title = QStringLiteral("Datenübertragung");
        QTest::newRow("device missing")
            << QStringLiteral("missing")
            << QList<Message>{{QStringLiteral("Schnittstelle nicht verfügbar !"), title}};
        QTest::newRow("device held by another program")
            << QStringLiteral("locked")
            << QList<Message>{{QStringLiteral("Schnittstelle nicht verfügbar !"), title}};
    }
    // The port is closed first, so the send has to open it again; holding the device in another
    // QSerialPort or, in the other row, setting the environment variable below to a device that
    // does not exist makes that opening fail.
    void aRecordThatNeverReachedThePortIsNotReportedAsSent() {
        QFETCH(QString, failure);
        QFETCH(QList<Message>, messages);
        writeListFile("A\r\n");
        Basis* window = openOnTerminal();
        link().closePort();
        QSerialPort holder(terminal_->devicePath());
        if (failure == QLatin1String("locked"))
            QVERIFY(holder.open(QIODevice::ReadWrite));
        else
            qputenv("KRN_PP_COM1", "/dev/krn-pp-no-such-device");

        // Neither failure may report success: one message box, an error status, and nothing on the
        // line.
        clickSend(window);
        QCOMPARE(recorder_->messages(), messages);
        QCOMPARE(window->statusText(), QStringLiteral("Fehler: Liste nicht gesendet"));
        QVERIFY(session::link().successText() != QStringLiteral("Liste gesendet"));
        QCOMPARE(bytesOnTheLine(0), QByteArray());
    }

    void tenThousandLinesGoOutAsOneRecord() {
        const LongList list = longList(10000);
        writeListFile(list.file);
        Basis* window = openOnTerminal();
        // Ten thousand lines of eight characters show as 90000 characters with their newlines.
        QCOMPARE(listShown(window).size(), 10000 * 9);

        clickSend(window);
        // The record carries the 80000 list bytes back to back, 80008 bytes in all with its frame.
        const QByteArray expected = record("101", list.joined);
        QCOMPARE(bytesOnTheLine(expected.size()), expected);
        QCOMPARE(window->statusText(), QStringLiteral("Liste gesendet"));
        // The reply time counts from the last byte on a 4800 baud line.
        QCOMPARE(link().replyTimerInterval().count(),
                 2000 + int(MSComm::transmitTime(expected.size(), 4800).count()));
    }

    // A second click while the record still leaves the port would queue it a
    // second time behind the first: it sends nothing and says so.
    void aListWhileTheLastOneStillGoesOutSendsNothing() {
        // Thirty thousand lines make a record long enough that bytes are still queued when the
        // second click comes.
        const LongList list = longList(30000);
        writeListFile(list.file);
        Basis* window = openOnTerminal();
        clickSend(window);
        QVERIFY(link().bytesQueued() > 0);

        // The second click is refused with one beep and no box, and only one copy of the record
        // reaches the line.
        clickSend(window);

        QCOMPARE(window->statusText(), linktexts::listStillGoingOut());
        QCOMPARE(recorder_->beeps(), 1);
        QVERIFY(recorder_->messages().isEmpty());
        const QByteArray expected = record("101", list.joined);
        QCOMPARE(bytesOnTheLine(expected.size()), expected);
        // Once it is out, the list may go again.
        QTRY_VERIFY(!link().listGoingOut());
        clickSend(window);
        QCOMPARE(window->statusText(), QStringLiteral("Liste gesendet"));
        QCOMPARE(bytesOnTheLine(expected.size()), expected);
    }

    // Anything queued behind the list would reach the handset long after its
    // reply timer started, and its reply could not be told from the list's:
    // every sender is refused until the list is out, and the list's reply
    // ends the list's exchange.
    void everySenderIsRefusedWhileTheListLeavesThePort() {
        // The five senders are the main window's stb, Command2 and Command1, the trace window's
        // o_trace_1 and this window's send; each is refused with a beep.
        const LongList list = longList(30000);
        writeListFile(list.file);
        Basis* window = openOnTerminal();
        Start* start = forms::get<Start>();
        SIM* trace = forms::show<SIM>();
        clickSend(window);
        QVERIFY(link().bytesQueued() > 0);
        QSignalSpy ended(&link(), &DeviceLink::exchangeEnded);

        const QString refused = QStringLiteral("Nicht gesendet: Liste wird noch gesendet");
        for (const auto& [sender, name] : {std::pair<QWidget*, const char*>{start, "stb"},
                                           {start, "Command2"},
                                           {start, "Command1"},
                                           {trace, "o_trace_1"},
                                           {window, "Command2"}}) {
            // Set before every click so each sender meets the same filled field.
            start->findChild<QLineEdit*>(QStringLiteral("sr_nr"))->setText(QStringLiteral("7"));
            sender->findChild<QAbstractButton*>(QLatin1String(name))->click();
            QCOMPARE(start->statusText(), refused);
        }
        QCOMPARE(window->statusText(), refused);
        QCOMPARE(recorder_->beeps(), 5);
        // The trace button was refused as well, so the trace stays off.
        QVERIFY(!session::link().traceOn());
        QVERIFY(recorder_->messages().isEmpty());
        // None of the refused sends ended an exchange.
        QVERIFY(ended.isEmpty());

        const QByteArray expected = record("101", list.joined);
        QCOMPARE(bytesOnTheLine(expected.size()), expected);
        // The handset's answer written to the terminal ends exactly one exchange, the list's, as
        // acknowledged.
        terminal_->write("\x02\x06\x03");
        QTRY_COMPARE(window->statusText(), QStringLiteral("Liste gesendet"));
        QCOMPARE(ended.size(), 1);
        const auto end = ended.first().first().value<exchange::Ended>();
        QCOMPARE(end.kind, exchange::Kind::List);
        QCOMPARE(end.outcome, exchange::Outcome::Acknowledged);
    }

    // Ending the tool while a long list leaves the port: the list gets its
    // time, the windows stay usable meanwhile (a second close and a second
    // send are harmless), and the tool ends once the list is out.
    void closingTheMainWindowWaitsForTheListToLeave() {
        const LongList list = longList(30000);
        writeListFile(list.file);
        Basis* window = openOnTerminal();
        QPointer<Start> start = forms::get<Start>();
        clickSend(window);
        // The wait runs the event loop for a moment before checking that bytes are still queued.
        QTest::qWait(100);
        QVERIFY(link().bytesQueued() > 0);
        QSignalSpy closed(&link(), &DeviceLink::portClosed);

        QElapsedTimer clock;
        clock.start();
        // close() returns false at once: the main window stays while the port waits for the list.
        QVERIFY(!start->close());

        // Refusing the close must not block: under 100 ms, and the event loop keeps answering
        // within 100 ms over the next 300 ms.
        QCOMPARE_LT(clock.elapsed(), 100);
        QVERIFY(start->isVisible());
        QVERIFY(link().portClosing());
        QCOMPARE_LT(longestEventLoopLatency(300ms), 100ms);
        QVERIFY(!start->close());
        clickSend(window);
        QCOMPARE(window->statusText(), linktexts::listStillGoingOut());
        QVERIFY(start->isVisible());

        // The port stays open until the list is out.
        QVERIFY(closed.isEmpty());

        const QByteArray expected = record("101", list.joined);
        QCOMPARE(bytesOnTheLine(expected.size()), expected);
        // After the last byte the main window is destroyed, which the QPointer shows as null, the
        // port closes and the base-station window is gone too.
        QTRY_VERIFY(start.isNull());
        QVERIFY(!closed.isEmpty());
        QVERIFY(!forms::existing<Basis>());
        QVERIFY(recorder_->messages().isEmpty());
    }

    // Against a simulated handset, ten thousand lines are sent and answered; the 20 s wait allows
    // for the whole record to go out first.
    void tenThousandLinesAreAcknowledged() {
        SimulatedHandset handset;
        handset.useAsPort(1);
        writeListFile(longList(10000).file);
        session::startMainWindow(true);
        Basis* window = forms::show<Basis>();
        QSignalSpy listStatus(&session::exchanges(), &WindowExchanges::listStatusChanged);
        clickSend(window);
        QTRY_COMPARE_WITH_TIMEOUT(listStatus.size(), 1, 20000);
        QCOMPARE(window->statusText(), QStringLiteral("Liste gesendet"));
        QVERIFY(recorder_->messages().isEmpty());
    }
};

// QTEST_MAIN creates the application the windows need and runs every private slot as a test.
QTEST_MAIN(BasisWindowTest)
#include "tst_basiswindow.moc"
