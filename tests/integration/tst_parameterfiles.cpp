/*
 * Checks the parameter window's save and load buttons end to end. Values typed into the boxes go
 * into an INI file through a real QFileDialog and are read back into a fresh window. The result is
 * judged by the record that Command18 sends over the serial line. AnsweringTerminal plays the
 * device by answering identity requests and collecting frames, while PseudoTerminal lets a test
 * prove that no byte was written. File dialogs are answered by polling timers owned by answers_,
 * and each test works in its own temporary folder that init creates and cleanup removes.
 */
#include "AnsweringTerminal.h"
#include "MessageRecorder.h"
#include "ParameterWindowProbe.h"
#include "PseudoTerminal.h"
#include "ToolSession.h"

#include "engine/link/DeviceLink.h"
#include "engine/params/ParameterFile.h"
#include "engine/shared/Allgemein.h"
#include "windows/controls/Forms.h"
#include "windows/main/Start.h"
#include "windows/parameters/Parameter.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <memory>

using Message = MessageRecorder::Message;
using namespace std::chrono_literals;
using namespace Qt::StringLiterals;
using namespace parameterprobe;

namespace {

// Expected after "P:" at the start of every record sent with this reply.
const QByteArray kIdentity("KRN11D000123");
// AnsweringTerminal returns this reply to each identity request, and the window takes its identity
// from it.
const QByteArray kIdentityReply("\x02KRN11D000123,123,0,0010300"
                                "5\x83\x80"
                                "05060900\x03");

// Builds a valid file: Format=1, the eight entries, then four switches. lastSwitch comes last, so
// a test can make the final line invalid. Every line ends in \n, and saving must reproduce it byte
// for byte.
QByteArray validFile(const QByteArray& anr1, const QByteArray& lastSwitch = "o_rscan=Aus") {
    return "[Parameter]\nFormat=1\nanr1=" + anr1 +
           "\nanr2=110\nabt2=12\nabt3=34\ntsna=07\nfeld=42\ntlage=120\ntruhe=900\n"
           "o_alarm=Aus\no_lage=Ein\no_ruhe=Ein\n" +
           lastSwitch + '\n';
}

} // namespace

class ParameterFilesTest : public QObject {
    Q_OBJECT

private:
    // Made in init and removed in cleanup, so folder listings show only what the current test
    // wrote.
    std::unique_ptr<QTemporaryDir> dir_;
    MessageRecorder* recorder_ = nullptr;
    // Counts the dialogs that actually appeared, so a test can tell whether save was refused
    // before or after the dialog.
    int fileDialogs_ = 0;
    // Owns the pending dialog answers, so none outlives its test.
    std::unique_ptr<QObject> answers_;

    // Answers the next file dialog: picks `path` as if typed, or cancels it
    // when `path` is empty. Counts the dialogs that opened; the folder the
    // dialog opened in goes to `openedIn` when given.
    void answerFileDialog(const QString& path, QString* openedIn = nullptr) {
        auto* poll = new QTimer(answers_.get());
        // tries is shared by every copy of the lambda. After 200 empty polls at 10 ms, about two
        // seconds, the timer deletes itself and fileDialogs_ stays unchanged.
        auto tries = std::make_shared<int>(0);
        // poll as context object drops the connection once deleteLater has run.
        connect(poll, &QTimer::timeout, poll, [this, poll, tries, path, openedIn] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog) {
                if (++*tries > 200)
                    poll->deleteLater();
                return;
            }
            // Polling stops before answering, so a later tick cannot catch a dialog meant for the
            // next answerFileDialog call.
            poll->deleteLater();
            ++fileDialogs_;
            if (openedIn)
                *openedIn = dialog->directory().absolutePath();
            if (path.isEmpty()) {
                dialog->reject();
                return;
            }
            // The file name field of Qt's own dialog widget; Return there accepts the typed path
            // as a user would.
            QLineEdit* fileName = dialog->findChild<QLineEdit*>(u"fileNameEdit"_s);
            fileName->setText(path);
            QTest::keyClick(fileName, Qt::Key_Return);
        });
        poll->start(10ms);
    }

    // A failed or short write aborts the run with qFatal, since every later check would compare
    // against a wrong file.
    QString writeFile(const QString& name, const QByteArray& content) {
        const QString path = dir_->filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
            qFatal("cannot write the test file %s", qPrintable(path));
        return path;
    }

    // Opened with the trace on, the window leaves the line alone.
    Parameter* openWithoutReceiving() {
        session::link().setTraceOn(true);
        Parameter* window = forms::show<Parameter>();
        // The trace goes off right after opening, so later sends and file actions run with it off.
        session::link().setTraceOn(false);
        // Drops messages raised while opening, so a test sees only those its own actions cause.
        recorder_->clear();
        return window;
    }

    // Waits up to 5 s for one frame more than before the click. Returns the newest frame, or an
    // empty array on timeout, so the caller's comparison fails instead of hanging.
    static QByteArray sendAndReadRecord(Parameter* window, AnsweringTerminal& line) {
        const qsizetype before = line.frames().size();
        click(window, u"Command18"_s);
        if (!QTest::qWaitFor([&] { return line.frames().size() > before; }, 5000))
            return {};
        return line.frames().last();
    }

private Q_SLOTS:
    // Qt's file dialog keeps its history in the user's settings: not from
    // tests, and no history from an earlier run either.
    void initTestCase() {
        // In test mode QStandardPaths points to a separate location, so removing QtProject.conf
        // there leaves the user's own file alone.
        QStandardPaths::setTestModeEnabled(true);
        QFile::remove(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                      u"/QtProject.conf"_s);
    }

    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        recorder_ = new MessageRecorder;
        fileDialogs_ = 0;
        answers_ = std::make_unique<QObject>();
    }
    void cleanup() {
        // Pending dialog timers go first, then all sessions end while the recorder still exists,
        // and the folder is removed last.
        answers_.reset();
        session::endAll();
        delete recorder_;
        dir_.reset();
    }

    // Each row gives the mode, the eight entries in box order and the four switch states as a 0/1
    // string. Rows cover plain values, values the send changes, call numbers with quotes, blanks
    // and non-ASCII characters, and service mode with hidden frames.
    void savedAndLoadedIntoAFreshWindowTheSameRecordGoesOut_data() {
        QTest::addColumn<bool>("manufacturerMode");
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<QString>("switches");
        QTest::newRow("every frame shown, values in range")
            << true << QStringList{u"0049301234567"_s, u"112"_s, u"12"_s, u"34"_s, u"07"_s, u"42"_s,
                                   u"120"_s,           u"900"_s}
            << u"0101"_s;
        QTest::newRow("values the send corrects")
            << true << QStringList{u"123"_s, u"0"_s, u"3"_s, u"x"_s, u"0"_s, u""_s, u"14"_s, u"9"_s}
            << u"1100"_s;
        QTest::newRow("odd call numbers")
            << true << QStringList{u" \"*31#\" "_s, u"ä;=\\"_s, u"05"_s,  u"05"_s,
                                   u"01"_s,         u"05"_s,    u"015"_s, u"015"_s}
            << u"0000"_s;
        QTest::newRow("hidden frames are saved too")
            << false << QStringList{u"777"_s, u"888"_s, u"99"_s,  u"98"_s,
                                    u"30"_s,  u"80"_s,  u"899"_s, u"898"_s}
            << u"1010"_s;
    }
    // Saves from one window and sends its record, then closes it and loads the file into a fresh
    // window. The fresh window must show the saved switches and send the same record, with no
    // traffic caused by the load.
    void savedAndLoadedIntoAFreshWindowTheSameRecordGoesOut() {
        QFETCH(bool, manufacturerMode);
        QFETCH(QStringList, entries);
        QFETCH(QString, switches);
        AnsweringTerminal line;
        QVERIFY(line.isValid());
        line.setIdentityReply(kIdentityReply);
        line.useAsPort(1);
        session::startMainWindow(manufacturerMode);
        Parameter* window = forms::show<Parameter>();
        setBoxes(window, entries);
        selectSwitches(window, switches);

        // Given without an extension; save adds .ini, as the status text and the file check show.
        answerFileDialog(dir_->filePath(u"ward 3"_s));
        click(window, u"cmdSpeichern"_s);
        QCOMPARE(fileDialogs_, 1);
        QCOMPARE(window->statusText(), u"Parameter gespeichert: ward 3.ini"_s);
        QVERIFY(QFileInfo::exists(dir_->filePath(u"ward 3.ini"_s)));
        QCOMPARE(boxTexts(window), entries);
        const QByteArray sent = sendAndReadRecord(window, line);
        // The record starts with byte 0x02, "P:" and the identity from the reply.
        QVERIFY(sent.startsWith("\x02P:" + kIdentity + ','));

        // After Command2 the next show builds a new window; anr1 reading 123 instead of the saved
        // number shows nothing carried over.
        click(window, u"Command2"_s);
        window = forms::show<Parameter>();
        // Each opening asks the device for its identity once, so the count is 2 here and must
        // still be 2 after loading.
        QCOMPARE(line.identityRequests(), 2);
        QCOMPARE(box(window, u"anr1"_s)->text(), u"123"_s);
        const qsizetype framesBefore = line.frames().size();
        answerFileDialog(dir_->filePath(u"ward 3.ini"_s));
        click(window, u"cmdLaden"_s);
        QCOMPARE(window->statusText(), u"Parameter geladen: ward 3.ini"_s);
        QCOMPARE(switchStates(window), switches);
        // 100 ms gives any frame written by the load time to arrive before counting.
        QTest::qWait(100);
        QCOMPARE(line.frames().size(), framesBefore);
        QCOMPARE(line.identityRequests(), 2);

        QCOMPARE(sendAndReadRecord(window, line), sent);
        QCOMPARE(recorder_->messages(), QList<Message>());
    }

    // No device answers here, so the serial number is set by hand. The line is drained, so every
    // byte read later comes from the load or the send.
    void loadingWritesNoByteAndTheSendCarriesTheFile() {
        PseudoTerminal terminal;
        QVERIFY(terminal.isValid());
        terminal.useAsPort(1);
        session::startMainWindow(true);
        Parameter* window = openWithoutReceiving();
        window->setSerialNumber(QString::fromLatin1(kIdentity));
        terminal.drain();
        // The quoted anr1 value loads without its outer quotes and with \" turned into ", keeping
        // its leading and trailing blanks.
        const QString path = writeFile(u"set.ini"_s, validFile("\" 0049 \\\"1\\\" \""));

        answerFileDialog(path);
        click(window, u"cmdLaden"_s);
        QCOMPARE(window->statusText(), u"Parameter geladen: set.ini"_s);
        // A 300 ms read must return nothing: loading writes no byte.
        QCOMPARE(terminal.read(1, 300ms), QByteArray());
        QCOMPARE(boxTexts(window), (QStringList{u" 0049 \"1\" "_s, u"110"_s, u"12"_s, u"34"_s,
                                                u"07"_s, u"42"_s, u"120"_s, u"900"_s}));
        QCOMPARE(window->findChild<QLabel*>(u"snr"_s)->text(), QString::fromLatin1(kIdentity));

        click(window, u"Command18"_s);
        // The loaded call number goes out with its blanks and quotes, followed by the other fields
        // as the send packs them.
        const QByteArray record =
            "\x02P:" + kIdentity + ", 0049 \"1\" ,110,0012340" + "7\x86\x80" + "42120900\x03";
        QCOMPARE(terminal.read(record.size()), record);
    }

    // With the trace on, loading and saving still work, and nothing is written to the line.
    void theFileButtonsWorkWithTheTraceOn() {
        PseudoTerminal terminal;
        QVERIFY(terminal.isValid());
        terminal.useAsPort(1);
        session::startMainWindow(false);
        session::link().setTraceOn(true);
        Parameter* window = forms::show<Parameter>();
        recorder_->clear();
        terminal.drain();
        const QString path = writeFile(u"set.ini"_s, validFile("5551234"));

        answerFileDialog(path);
        click(window, u"cmdLaden"_s);
        QCOMPARE(box(window, u"anr1"_s)->text(), u"5551234"_s);
        answerFileDialog(dir_->filePath(u"copy.ini"_s));
        click(window, u"cmdSpeichern"_s);
        QCOMPARE(window->statusText(), u"Parameter gespeichert: copy.ini"_s);

        QFile copy(dir_->filePath(u"copy.ini"_s));
        QVERIFY(copy.open(QIODevice::ReadOnly));
        // The copy matches validFile byte for byte, so load followed by save loses and reorders
        // nothing.
        QCOMPARE(copy.readAll(), validFile("5551234"));
        QCOMPARE(recorder_->messages(), QList<Message>());
        QCOMPARE(terminal.read(1, 300ms), QByteArray());
    }

    // Each row breaks one rule and names the reason the message must give. Only the last line is
    // bad in the first row, so the check must read the whole file. The binary row fails on its
    // first line, which has no "=".
    void aRefusedFileLeavesEveryEntryAsItWas_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("reason");
        QTest::newRow("bad switch in the last line")
            << validFile("999", "o_rscan=an") << u"o_rscan: nur \"Ein\" oder \"Aus\" erlaubt"_s;
        QTest::newRow("comma in a call number")
            << validFile("9,99") << u"anr1: Rufnummer ungültig (kein Komma erlaubt)"_s;
        QTest::newRow("another format version")
            << validFile("999").replace("Format=1", "Format=2")
            << u"Format: Formatversion \"2\" wird nicht unterstützt (erwartet 1)"_s;
        QTest::newRow("a key missing")
            << validFile("999").replace("tsna=07\n", "") << u"tsna: fehlt"_s;
        QTest::newRow("not a parameter file") << QByteArray("\x7f"
                                                            "ELF\x02\x01\x01")
                                              << u"\x7f"
                                                 "ELF\x02\x01\x01: Zeile ohne \"=\""_s;
    }
    // Entries and switches are set before loading. A refused file must leave them, the status text
    // and the line untouched, and raise one message with the path and the reason.
    void aRefusedFileLeavesEveryEntryAsItWas() {
        QFETCH(QByteArray, content);
        QFETCH(QString, reason);
        AnsweringTerminal line;
        QVERIFY(line.isValid());
        line.setIdentityReply(kIdentityReply);
        line.useAsPort(1);
        session::startMainWindow(true);
        Parameter* window = forms::show<Parameter>();
        const QStringList typed = {u"4711"_s, u"0"_s, u"7"_s,  u"x"_s,
                                   u"2"_s,    u"5"_s, u"60"_s, u"950"_s};
        setBoxes(window, typed);
        selectSwitches(window, u"1011"_s);
        const QString path = writeFile(u"bad.ini"_s, content);

        answerFileDialog(path);
        click(window, u"cmdLaden"_s);
        QCOMPARE(recorder_->messages(),
                 (QList<Message>{{u"Parameterdatei \"%1\" nicht geladen: %2"_s.arg(path, reason),
                                  u"Parameterdatei"_s}}));
        QCOMPARE(boxTexts(window), typed);
        QCOMPARE(switchStates(window), u"1011"_s);
        QCOMPARE(window->statusText(), QString());
        QCOMPARE(line.frames(), QList<QByteArray>());
    }

    // abt2=123 and tlage=00014 go beyond what typing allows. Loading shows them whole; the send
    // turns them into 99 and 015, writes these back into the boxes and puts them in the record.
    void aLoadedValueBeyondTheTypingLimitIsShownWholeAndCorrectedBySending() {
        AnsweringTerminal line;
        QVERIFY(line.isValid());
        line.setIdentityReply(kIdentityReply);
        line.useAsPort(1);
        session::startMainWindow(true);
        Parameter* window = forms::show<Parameter>();
        QByteArray content = validFile("0");
        content.replace("abt2=12", "abt2=123").replace("tlage=120", "tlage=00014");
        answerFileDialog(writeFile(u"wide.ini"_s, content));
        click(window, u"cmdLaden"_s);
        QCOMPARE(box(window, u"abt2"_s)->text(), u"123"_s);
        QCOMPARE(box(window, u"tlage"_s)->text(), u"00014"_s);

        const QByteArray record = sendAndReadRecord(window, line);
        // The 18 bytes ending just before the record's final byte.
        QCOMPARE(record.mid(record.size() - 19, 18), QByteArray("0099340"
                                                                "7\x86\x80"
                                                                "42015900"));
        QCOMPARE(box(window, u"abt2"_s)->text(), u"99"_s);
        QCOMPARE(box(window, u"tlage"_s)->text(), u"015"_s);
    }

    // Call numbers the send rejects: a comma, and a character with no one-byte form.
    void savingRefusesACallNumberTheSendWouldRefuse_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("callNumber");
        QTest::addColumn<QString>("status");
        QTest::newRow("comma") << u"anr2"_s << u"1,2"_s
                               << u"Rufnummer ungültig (kein Komma erlaubt)"_s;
        QTest::newRow("character outside one byte")
            << u"anr1"_s << u"12€"_s << u"Rufnummer ungültig (unzulässiges Zeichen)"_s;
    }
    // Save checks call numbers before any dialog opens. The status names the reason and one beep
    // sounds. After 200 ms still no dialog has appeared and no file exists.
    void savingRefusesACallNumberTheSendWouldRefuse() {
        QFETCH(QString, name);
        QFETCH(QString, callNumber);
        QFETCH(QString, status);
        PseudoTerminal terminal;
        QVERIFY(terminal.isValid());
        terminal.useAsPort(1);
        session::startMainWindow(true);
        Parameter* window = openWithoutReceiving();
        box(window, name)->setText(callNumber);

        answerFileDialog(dir_->filePath(u"never.ini"_s));
        click(window, u"cmdSpeichern"_s);
        QCOMPARE(window->statusText(), status);
        QCOMPARE(recorder_->beeps(), 1);
        QTest::qWait(200);
        QCOMPARE(fileDialogs_, 0);
        QCOMPARE(QDir(dir_->path()).entryList(QDir::Files), QStringList());
    }

    void aFailedSaveIsShownInAMessageBox() {
        PseudoTerminal terminal;
        QVERIFY(terminal.isValid());
        terminal.useAsPort(1);
        session::startMainWindow(true);
        Parameter* window = openWithoutReceiving();
        // No file can be made here, not even by root: its folder is a file.
        const QString path = writeFile(u"plain.txt"_s, "x") + u"/krn-pp-parameters.ini"_s;

        answerFileDialog(path);
        click(window, u"cmdSpeichern"_s);
        // The dialog did open; writing failed, and that failure is reported once, naming the path.
        QCOMPARE(fileDialogs_, 1);
        QCOMPARE(recorder_->messages(),
                 (QList<Message>{{u"Parameterdatei \"%1\" nicht gespeichert: "
                                  u"Datei nicht beschreibbar"_s.arg(path),
                                  u"Parameterdatei"_s}}));
        QCOMPARE(window->statusText(), QString());
    }

    void cancellingChangesNothing_data() {
        QTest::addColumn<QString>("buttonName");
        QTest::newRow("Speichern") << u"cmdSpeichern"_s;
        QTest::newRow("Laden") << u"cmdLaden"_s;
    }
    // An empty answer rejects the dialog of either button. Boxes, status, messages and the folder
    // must stay as they were; set.ini is there so that loading had a file to pick.
    void cancellingChangesNothing() {
        QFETCH(QString, buttonName);
        PseudoTerminal terminal;
        QVERIFY(terminal.isValid());
        terminal.useAsPort(1);
        session::startMainWindow(true);
        Parameter* window = openWithoutReceiving();
        writeFile(u"set.ini"_s, validFile("5551234"));
        const QStringList before = boxTexts(window);

        answerFileDialog(QString());
        click(window, buttonName);
        QCOMPARE(fileDialogs_, 1);
        QCOMPARE(boxTexts(window), before);
        QCOMPARE(window->statusText(), QString());
        QCOMPARE(recorder_->messages(), QList<Message>());
        QCOMPARE(QDir(dir_->path()).entryList(QDir::Files), QStringList{u"set.ini"_s});
    }

    // A technician keeps a folder of parameter files: both dialogs open where
    // the last file was saved or loaded, whatever Qt remembers from earlier runs.
    void theDialogsOpenInTheFolderOfTheLastFile() {
        PseudoTerminal terminal;
        QVERIFY(terminal.isValid());
        terminal.useAsPort(1);
        session::startMainWindow(true);
        Parameter* window = openWithoutReceiving();
        const QString folder = dir_->filePath(u"geraete"_s);
        QVERIFY(QDir().mkpath(folder));

        answerFileDialog(folder + u"/set.ini"_s);
        click(window, u"cmdSpeichern"_s);
        QString openedIn;
        // The load dialog is cancelled; only the folder it opened in is checked.
        answerFileDialog(QString(), &openedIn);
        click(window, u"cmdLaden"_s);

        QCOMPARE(fileDialogs_, 2);
        QCOMPARE(openedIn, folder);
    }

    // Each mode is laid out on its own, so the fit is checked in each.
    void theFileButtonsFitBesideTheOthersInEveryMode_data() {
        QTest::addColumn<bool>("manufacturerMode");
        QTest::addColumn<bool>("traceOn");
        QTest::newRow("manufacturer") << true << false;
        QTest::newRow("service") << false << false;
        QTest::newRow("trace on") << false << true;
    }
    // The parameter group must end above the status frame Frame5, which lies inside the window.
    // Each file button must be a visible direct child of FPara inside its content rect, be at
    // least as wide as its size hint so the label is not cut, and overlap no other visible child.
    void theFileButtonsFitBesideTheOthersInEveryMode() {
        QFETCH(bool, manufacturerMode);
        QFETCH(bool, traceOn);
        AnsweringTerminal line;
        QVERIFY(line.isValid());
        line.setIdentityReply(kIdentityReply);
        line.useAsPort(1);
        session::startMainWindow(manufacturerMode);
        session::link().setTraceOn(traceOn);
        Parameter* window = forms::show<Parameter>();

        auto* parameters = window->findChild<QGroupBox*>(u"FPara"_s);
        const QRect statusBar = window->findChild<QWidget*>(u"Frame5"_s)->geometry();
        QVERIFY(parameters->geometry().bottom() < statusBar.top());
        QVERIFY(window->rect().contains(statusBar));
        QList<QWidget*> placed;
        // isVisibleTo(window) counts widgets that show once the window does, whether or not the
        // window itself is shown yet.
        for (QWidget* child : parameters->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (child->isVisibleTo(window))
                placed.append(child);
        }
        for (const QString& name : {u"cmdSpeichern"_s, u"cmdLaden"_s}) {
            QPushButton* fileButton = button(window, name);
            QVERIFY2(placed.contains(fileButton), qPrintable(name));
            QVERIFY(parameters->contentsRect().contains(fileButton->geometry()));
            QVERIFY2(fileButton->sizeHint().width() <= fileButton->width(), qPrintable(name));
            for (QWidget* other : placed) {
                if (other != fileButton)
                    QVERIFY2(!other->geometry().intersects(fileButton->geometry()),
                             qPrintable(name + u" overlaps "_s + other->objectName()));
            }
        }
    }
};

QTEST_MAIN(ParameterFilesTest)
#include "tst_parameterfiles.moc"
