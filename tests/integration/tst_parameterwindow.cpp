/*
 * Drives the Parameter window of the main program end to end, against either an AnsweringTerminal
 * that answers identity requests with a fixed text or a SimulatedHandset started with options such
 * as --option, --silent, --nak and --delay. Each test starts the main window through session and
 * opens Parameter through forms. It then fills the boxes and option switches and clicks Command1
 * to receive, Command18 to send or Command2 to close. Afterwards it checks what reached the line,
 * the box texts left after a send, the status lines of the window, the link and Start, and the
 * message boxes and beeps the MessageRecorder caught. init builds a new terminal and recorder
 * before every test; cleanup ends the session first and only then deletes the recorder and drops
 * the terminal.
 */
#include "AnsweringTerminal.h"
#include "MessageRecorder.h"
#include "ParameterWindowProbe.h"
#include "SimulatedHandset.h"
#include "ToolSession.h"

#include "engine/link/DeviceLink.h"
#include "engine/shared/Allgemein.h"
#include "windows/controls/Forms.h"
#include "windows/controls/WindowExchanges.h"
#include "windows/main/Start.h"
#include "windows/parameters/Parameter.h"

#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSerialPort>
#include <QTest>
#include <QTimer>

#include <memory>

using Message = MessageRecorder::Message;
using namespace parameterprobe;

namespace {

// Group boxes whose visibility visibleFrames reports, one character each in this order;
// "11110011", for instance, means the first four and the last two are shown.
const QStringList kFrames = {QStringLiteral("fr_snr"),   QStringLiteral("fr_anr"),
                             QStringLiteral("fr_alarm"), QStringLiteral("fr_sna"),
                             QStringLiteral("fr_rscan"), QStringLiteral("fr_feld"),
                             QStringLiteral("fr_lage"),  QStringLiteral("fr_ruhe")};
// Box texts the window holds when no reply has filled it, looked up by a box's position in kBoxes;
// the eight entries match the fields of kHandsetParameters one by one.
const QStringList kCreationContents = {
    QStringLiteral("0"),  QStringLiteral("0"),  QStringLiteral("05"),  QStringLiteral("05"),
    QStringLiteral("01"), QStringLiteral("05"), QStringLiteral("015"), QStringLiteral("015")};

// Serial number every AnsweringTerminal reply here carries; the sent record repeats it after "P:"
// and the snr label shows it once a reply is in.
const QByteArray kIdentity("KRN11D000123");
// What krn-sim holds before anything was written to it.
const QByteArray kHandsetParameters("0,0,00050501\x8f\x80"
                                    "05015015");
// The pieces are split so a hex escape ends where it should: written as one piece, "\x8005..."
// would let the escape run on into the digits. Field by field: anr1 "123", anr2 "0", then the
// 18-character tail with abt2 "10", abt3 "30", tsna "05", switch byte 0x83, 0x80, feld "05", tlage
// "060" and truhe "900", the set the worked example sends.
const QByteArray kExampleParameters("123,0,0010300"
                                    "5\x83\x80"
                                    "05060900");

// Frames a reply as the terminal sends it: STX, identity, comma, parameter text, ETX, so
// identityReply(kHandsetParameters) begins "\x02KRN11D000123,0,0,".
QByteArray identityReply(const QByteArray& parameters) {
    return '\x02' + kIdentity + ',' + parameters + '\x03';
}

// Positions of the numeric fields in the 18 characters after the third ",".
qsizetype tailOffset(const QString& box) {
    // Read off the worked example's tail "00103005\x83\x8005060900": abt2 "10" at 2, tsna "05" at
    // 6, switch byte at 8, 0x80 at 9, feld "05" at 10 and truhe "900" at 15. A name missing from
    // the map, such as anr1, gives 0.
    static const QMap<QString, qsizetype> offsets = {
        {QStringLiteral("abt2"), 2},  {QStringLiteral("abt3"), 4},   {QStringLiteral("tsna"), 6},
        {QStringLiteral("feld"), 10}, {QStringLiteral("tlage"), 12}, {QStringLiteral("truhe"), 15}};
    return offsets.value(box);
}

QByteArray tail(const QByteArray& record) {
    // The slice ends one byte before the last so the closing ETX stays out; in the 41-byte worked
    // record it is mid(22, 18), right after "\x02P:KRN11D000123,123,0,".
    return record.mid(record.size() - 19, 18);
}

QString visibleFrames(Parameter* window) {
    QString shown;
    for (const QString& name : kFrames)
        shown += window->findChild<QGroupBox*>(name)->isVisibleTo(window) ? u'1' : u'0';
    return shown;
}

QString serialNumberShown(Parameter* window) {
    // Text of the snr label, which the tests compare with kIdentity once a reply has arrived.
    return window->findChild<QLabel*>(QStringLiteral("snr"))->text();
}

} // namespace

// QTest runs the private slots one after another; each test gets its own terminal and recorder
// from init.
class ParameterWindowTest : public QObject {
    Q_OBJECT

private:
    // Replaced in every init, so frames and identity requests counted in one test never carry into
    // the next.
    std::unique_ptr<AnsweringTerminal> line_;
    // Deleted in cleanup only after session::endAll has closed the windows.
    MessageRecorder* recorder_ = nullptr;

    // The reply and port 1 are set before startMainWindow, so whatever the main window does on
    // that port while starting already meets this reply; manufacturerMode decides which frames a
    // later Parameter window shows.
    Start* startAnswering(const QByteArray& reply, bool manufacturerMode = false) {
        line_->setIdentityReply(reply);
        line_->useAsPort(1);
        return session::startMainWindow(manufacturerMode);
    }

    // Opened with the trace on, the window neither receives nor shows frames.
    Parameter* openWithoutReceiving() {
        // The trace stays on only while show runs, so the load on opening is skipped and later
        // sends go out; clearing the recorder drops the "Trace ausschalten" warning and its beep
        // that opening with the trace on produces.
        session::link().setTraceOn(true);
        Parameter* window = forms::show<Parameter>();
        session::link().setTraceOn(false);
        recorder_->clear();
        return window;
    }

    // Sends and waits until the record is on the line; nothing when the send
    // wrote nothing.
    QByteArray sendAndReadRecord(Parameter* window) {
        // Counting first means the wait looks for a frame added by this click, not one left from
        // an earlier send.
        const qsizetype before = line_->frames().size();
        click(window, QStringLiteral("Command18"));
        // After five seconds with no new frame the result is an empty array, which the callers'
        // size and content checks then report.
        if (!QTest::qWaitFor([&] { return line_->frames().size() > before; }, 5000))
            return {};
        return line_->frames().last();
    }

    void verifyNothingSent() {
        // The short wait gives a late write time to land before the frame list is required to be
        // empty.
        QTest::qWait(100);
        QCOMPARE(line_->frames(), QList<QByteArray>());
    }

private Q_SLOTS:
    void init() {
        line_ = std::make_unique<AnsweringTerminal>();
        // Stops the test before any window opens when the terminal could not be set up.
        QVERIFY(line_->isValid());
        recorder_ = new MessageRecorder;
    }
    void cleanup() {
        // Every window and the link end first; the recorder and the terminal go only afterwards.
        session::endAll();
        delete recorder_;
        line_.reset();
    }

    // Per box, the most characters typing can leave and the horizontal alignment: call numbers
    // take 22, left-aligned, the timing boxes two or three, centred.
    void creationContentsAndEntryLimits_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("typingLimit");
        QTest::addColumn<int>("alignment");
        const int left = Qt::AlignLeft;
        const int centre = Qt::AlignHCenter;
        QTest::newRow("anr1") << QStringLiteral("anr1") << 22 << left;
        QTest::newRow("anr2") << QStringLiteral("anr2") << 22 << left;
        QTest::newRow("abt2") << QStringLiteral("abt2") << 2 << centre;
        QTest::newRow("abt3") << QStringLiteral("abt3") << 2 << centre;
        QTest::newRow("tsna") << QStringLiteral("tsna") << 2 << centre;
        QTest::newRow("feld") << QStringLiteral("feld") << 2 << centre;
        QTest::newRow("tlage") << QStringLiteral("tlage") << 3 << centre;
        QTest::newRow("truhe") << QStringLiteral("truhe") << 3 << centre;
    }
    void creationContentsAndEntryLimits() {
        QFETCH(QString, name);
        QFETCH(int, typingLimit);
        QFETCH(int, alignment);
        startAnswering({});
        Parameter* window = openWithoutReceiving();
        QLineEdit* entry = box(window, name);
        // With no reply the box holds its creation text, looked up by the box's position in
        // kBoxes.
        QCOMPARE(entry->text(), kCreationContents.at(kBoxes.indexOf(name)));
        entry->clear();
        // Twenty-five characters overflow every limit, so the length afterwards is the box's limit
        // itself.
        QTest::keyClicks(entry, QStringLiteral("1234567890123456789012345"));
        QCOMPARE(entry->text().size(), typingLimit);
        QCOMPARE(int(entry->alignment() & Qt::AlignHorizontal_Mask), alignment);
        // One character per option switch; with nothing received all four are on.
        QCOMPARE(switchStates(window), QStringLiteral("1111"));
        QCOMPARE(window->windowTitle(), QStringLiteral("Parameter"));
    }

    // With the trace on, opening warns once with a beep and asks the line for nothing, showing
    // only the first frame, FPara and the three buttons; Command1 after the trace is off receives
    // as usual yet leaves the frames as they were.
    void openingWithTheTraceOnOnlyWarnsAndKeepsTheFramesHidden() {
        startAnswering(identityReply(kExampleParameters));
        session::link().setTraceOn(true);
        Parameter* window = forms::show<Parameter>();

        QCOMPARE(recorder_->messages(), (QList<Message>{{QStringLiteral("Trace ausschalten"),
                                                         QStringLiteral("Achtung !!!")}}));
        QCOMPARE(recorder_->beeps(), 1);
        QCOMPARE(line_->identityRequests(), 0);
        QVERIFY(window->isVisible());
        // Only the first of the eight frames, as in service mode without an answer.
        QCOMPARE(visibleFrames(window), QStringLiteral("10000000"));
        QVERIFY(window->findChild<QGroupBox*>(QStringLiteral("FPara"))->isVisible());
        for (const QString& button :
             {QStringLiteral("Command1"), QStringLiteral("Command18"), QStringLiteral("Command2")})
            QVERIFY(window->findChild<QPushButton*>(button)->isVisible());

        session::link().setTraceOn(false);
        click(window, QStringLiteral("Command1"));
        // Exactly one identity request, the one Command1 made; opening made none.
        QCOMPARE(line_->identityRequests(), 1);
        QCOMPARE(box(window, QStringLiteral("anr1"))->text(), QStringLiteral("123"));
        QCOMPARE(window->statusText(), QStringLiteral("Seriennummer / Parameter empfangen"));
        QCOMPARE(visibleFrames(window), QStringLiteral("10000000"));
    }

    // In service mode the handset's option letter picks the frames, B four, M six, D all eight; in
    // manufacturer mode all eight show even without an answer, while a service window with no
    // answer keeps only the first.
    void framesFollowTheOptionAndTheMode_data() {
        QTest::addColumn<QStringList>("handsetOptions");
        QTest::addColumn<bool>("manufacturerMode");
        QTest::addColumn<QString>("shown");
        const QString option = QStringLiteral("--option");
        QTest::newRow("B") << QStringList{option, QStringLiteral("B")} << false
                           << QStringLiteral("11110000");
        QTest::newRow("M") << QStringList{option, QStringLiteral("M")} << false
                           << QStringLiteral("11110011");
        QTest::newRow("D") << QStringList{option, QStringLiteral("D")} << false
                           << QStringLiteral("11111111");
        QTest::newRow("manufacturer, option B")
            << QStringList{option, QStringLiteral("B")} << true << QStringLiteral("11111111");
        QTest::newRow("manufacturer, no answer")
            << QStringList{QStringLiteral("--silent")} << true << QStringLiteral("11111111");
        QTest::newRow("service, no answer")
            << QStringList{QStringLiteral("--silent")} << false << QStringLiteral("10000000");
    }
    void framesFollowTheOptionAndTheMode() {
        QFETCH(QStringList, handsetOptions);
        QFETCH(bool, manufacturerMode);
        QFETCH(QString, shown);
        SimulatedHandset handset(handsetOptions);
        handset.useAsPort(1);
        session::startMainWindow(manufacturerMode);
        Parameter* window = forms::show<Parameter>();
        QCOMPARE(visibleFrames(window), shown);
        // With --silent the load times out: one time-out message, every box at its creation text
        // and an empty status line.
        if (handsetOptions.contains(QStringLiteral("--silent"))) {
            QCOMPARE(recorder_->messages(), (QList<Message>{{QStringLiteral("Fehler: Time-Out"),
                                                             QStringLiteral("Datenübertragung")}}));
            QCOMPARE(boxTexts(window), kCreationContents);
            QCOMPARE(window->statusText(), QString());
        } else {
            QCOMPARE(window->statusText(), QStringLiteral("Seriennummer / Parameter empfangen"));
        }
    }

    // The worked example: the record is 16 bytes of STX, "P:", identity and comma, then 6 of
    // "123,0," and 19 of tail and ETX, 41 in all. Entries "5", "3", "60" and "950" go out
    // corrected as "05", "05", "060" and "900", and the corrected texts stay in the boxes.
    void theWorkedExampleGoesOutAsFortyOneBytes() {
        Start* start = startAnswering(identityReply(kHandsetParameters));
        Parameter* window = forms::show<Parameter>();
        QCOMPARE(serialNumberShown(window), QString::fromLatin1(kIdentity));
        const QStringList entries = {QStringLiteral("123"), QStringLiteral("0"),
                                     QStringLiteral("10"),  QStringLiteral("30"),
                                     QStringLiteral("5"),   QStringLiteral("3"),
                                     QStringLiteral("60"),  QStringLiteral("950")};
        for (qsizetype i = 0; i < kBoxes.size(); ++i)
            box(window, kBoxes[i])->setText(entries[i]);
        // "1100" turns on the first two switches, which go out as 0x80 | 0x03, that is 0x83.
        selectSwitches(window, QStringLiteral("1100"));

        const QByteArray record = sendAndReadRecord(window);
        QCOMPARE(record.size(), 41);
        // In the hex part the tail reads "00", "10", "30", "05", 0x83, 0x80, "05", "060", "900",
        // followed by ETX.
        QCOMPARE(record,
                 "\x02P:KRN11D000123,123,0," + QByteArray::fromHex("30 30 31 30 33 30 30 35 83 80 "
                                                                   "30 35 30 36 30 39 30 30 03"));
        QCOMPARE(boxTexts(window),
                 (QStringList{QStringLiteral("123"), QStringLiteral("0"), QStringLiteral("10"),
                              QStringLiteral("30"), QStringLiteral("05"), QStringLiteral("05"),
                              QStringLiteral("060"), QStringLiteral("900")}));
        QCOMPARE(window->statusText(), QStringLiteral("Parameter gesendet"));
        QCOMPARE(session::link().successText(), QStringLiteral("Parameter gesendet"));
        // The main window's status follows later, so it is polled rather than read at once.
        QTRY_COMPARE(start->statusText(), QStringLiteral("Parameter gesendet"));
    }

    // Each row names a box, what is typed and what goes out and stays in the box: "0" in tsna
    // gives "01", "x" in abt3 and an empty feld give "05", 14 in tlage gives "015" and 901 in
    // truhe gives 900.
    void theBoxesKeepWhatWasSent_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("sent");
        const auto row = [](const char* what, const char* name, const char* entry,
                            const char* sent) {
            QTest::newRow(what) << QString::fromLatin1(name) << QString::fromLatin1(entry)
                                << QString::fromLatin1(sent);
        };
        row("tsna 0 becomes 01", "tsna", "0", "01");
        row("tsna -5 keeps two digits", "tsna", "-5", "01");
        row("abt2 3 becomes 05", "abt2", "3", "05");
        row("abt3 x becomes 05", "abt3", "x", "05");
        row("feld empty becomes 05", "feld", "", "05");
        row("tlage 14 becomes 015", "tlage", "14", "015");
        row("truhe 901 becomes 900", "truhe", "901", "900");
    }
    void theBoxesKeepWhatWasSent() {
        QFETCH(QString, name);
        QFETCH(QString, entry);
        QFETCH(QString, sent);
        startAnswering(identityReply(kHandsetParameters));
        Parameter* window = forms::show<Parameter>();
        box(window, name)->setText(entry);

        const QByteArray record = sendAndReadRecord(window);
        QCOMPARE(box(window, name)->text(), sent);
        // The corrected text must also sit at the box's offset in the tail; for tsna "01" is read
        // from tail positions 6 and 7.
        QCOMPARE(tail(record).mid(tailOffset(name), sent.size()), sent.toLatin1());
        QCOMPARE(window->statusText(), QStringLiteral("Parameter gesendet"));
    }

    // The low four bits of the received byte set the four switches, bit 0 the first, and the high
    // bits are ignored; the sent byte is 0x80 plus one bit per switch that is on.
    void theSwitchByteFollowsTheOptionButtons_data() {
        QTest::addColumn<int>("received");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<int>("sentWhenInverted");
        QTest::newRow("all on") << 0x8F << QStringLiteral("1111") << 0x80;
        QTest::newRow("all off") << 0x80 << QStringLiteral("0000") << 0x8F;
        QTest::newRow("only radio scan") << 0x88 << QStringLiteral("0001") << 0x87;
        QTest::newRow("alarm key and rest alarm") << 0x85 << QStringLiteral("1010") << 0x8A;
        QTest::newRow("worked example") << 0x83 << QStringLiteral("1100") << 0x8C;
        QTest::newRow("high bits ignored") << 0xF5 << QStringLiteral("1010") << 0x8A;
    }
    void theSwitchByteFollowsTheOptionButtons() {
        QFETCH(int, received);
        QFETCH(QString, selected);
        QFETCH(int, sentWhenInverted);
        // The received byte goes in as one char between the tsna digits and 0x80; "\x80" stands as
        // its own piece so the escape cannot take in the "05" after it.
        startAnswering(identityReply("0,0,00050501" + QByteArray(1, char(received)) +
                                     "\x80"
                                     "05015015"));
        Parameter* window = forms::show<Parameter>();
        QCOMPARE(switchStates(window), selected);

        QString inverted;
        // Every switch is flipped before sending, so an echo of the received byte would fail:
        // 0x83, read as "1100", goes out as "0011", that is 0x8C.
        for (QChar state : selected)
            inverted += state == u'1' ? u'0' : u'1';
        selectSwitches(window, inverted);
        const QByteArray record = sendAndReadRecord(window);
        // The casts to quint8 make bytes above 0x7F compare as numbers and not as negative chars;
        // the byte after the switches is 0x80 in every row.
        QCOMPARE(quint8(tail(record).at(8)), quint8(sentWhenInverted));
        QCOMPARE(quint8(tail(record).at(9)), quint8(0x80));
    }

    // Reply texts and what the boxes and switches show after the load: values appear as received,
    // without the corrections a send applies, and a reply that stops early leaves the boxes it did
    // not reach at their creation texts.
    void aReplyIsDecodedIntoTheWindow_data() {
        QTest::addColumn<QByteArray>("parameters");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QString>("switches");
        const auto texts = [](std::initializer_list<const char*> fields) {
            QStringList list;
            for (const char* field : fields)
                list.append(QString::fromLatin1(field));
            return list;
        };
        QTest::newRow("worked example")
            << kExampleParameters << texts({"123", "0", "10", "30", "05", "05", "060", "900"})
            << QStringLiteral("1100");
        // Every field here is out of range or not a number, and each box still shows it unchanged,
        // for example tsna "99" and truhe "000".
        QTest::newRow("values shown as received, uncorrected")
            << QByteArray("*31#,,000300"
                          "99\x8f\x80"
                          "99999000")
            << texts({"*31#", "", "03", "00", "99", "99", "999", "000"}) << QStringLiteral("1111");
        // The tail stops after one tsna digit, so tsna shows "9" and every later box keeps its
        // creation text.
        QTest::newRow("ends inside tsna")
            << QByteArray("44,55,0010309")
            << texts({"44", "55", "10", "30", "9", "05", "015", "015"}) << QStringLiteral("1111");
        // Switch byte 0x80 turns all four switches off; the tail stops after "06", so tlage shows
        // two digits and truhe keeps "015".
        QTest::newRow("ends inside tlage")
            << QByteArray("44,55,00103009\x80\x80"
                          "2006")
            << texts({"44", "55", "10", "30", "09", "20", "06", "015"}) << QStringLiteral("0000");
        // With a single comma only anr1 is taken; anr2 and the tail keep their creation texts, and
        // without any comma not even anr1 changes.
        QTest::newRow("only one comma")
            << QByteArray("44,55") << texts({"44", "0", "05", "05", "01", "05", "015", "015"})
            << QStringLiteral("1111");
        QTest::newRow("no comma") << QByteArray("4455") << kCreationContents
                                  << QStringLiteral("1111");
    }
    void aReplyIsDecodedIntoTheWindow() {
        QFETCH(QByteArray, parameters);
        QFETCH(QStringList, shown);
        QFETCH(QString, switches);
        startAnswering(identityReply(parameters));
        Parameter* window = forms::show<Parameter>();
        QCOMPARE(boxTexts(window), shown);
        QCOMPARE(switchStates(window), switches);
        QCOMPARE(serialNumberShown(window), QString::fromLatin1(kIdentity));
        // ParamReplyText keeps exactly the text between the identity's comma and ETX.
        QCOMPARE(allgemein().ParamReplyText, parameters);
    }

    // Serial numbers a send refuses: empty, starting with lower-case "krn", and shorter than three
    // characters.
    void sendingNeedsASerialNumberBeginningWithKRN_data() {
        QTest::addColumn<QString>("serialNumber");
        QTest::newRow("empty") << QString();
        QTest::newRow("lower case") << QStringLiteral("krn11B000123");
        QTest::newRow("too short") << QStringLiteral("KR");
    }
    void sendingNeedsASerialNumberBeginningWithKRN() {
        QFETCH(QString, serialNumber);
        startAnswering(identityReply(kExampleParameters));
        // Opening without receiving keeps a received serial number out, so setSerialNumber alone
        // decides.
        Parameter* window = openWithoutReceiving();
        window->setSerialNumber(serialNumber);
        box(window, QStringLiteral("tsna"))->setText(QStringLiteral("0"));
        click(window, QStringLiteral("Command18"));

        QCOMPARE(recorder_->messages(),
                 (QList<Message>{
                     {QStringLiteral("Keine gültige Seriennummer"), QStringLiteral("KRN_PP")}}));
        // tsna still reads "0": the check comes before the entries are corrected, and nothing was
        // sent.
        QCOMPARE(box(window, QStringLiteral("tsna"))->text(), QStringLiteral("0"));
        QCOMPARE(window->statusText(), QString());
        verifyNothingSent();
    }

    // A comma would split the number into two reply fields and "€" has no one-byte code, so
    // neither could be read back as typed; both are refused with a beep and a status text.
    void aCallNumberThatCannotComeBackUnchangedIsRefused_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("callNumber");
        QTest::addColumn<QString>("status");
        const QString comma = QStringLiteral("Rufnummer ungültig (kein Komma erlaubt)");
        QTest::newRow("comma in anr1") << QStringLiteral("anr1") << QStringLiteral("12,3") << comma;
        QTest::newRow("comma alone in anr2")
            << QStringLiteral("anr2") << QStringLiteral(",") << comma;
        QTest::newRow("character outside one byte")
            << QStringLiteral("anr1") << QStringLiteral("12€")
            << QStringLiteral("Rufnummer ungültig (unzulässiges Zeichen)");
    }
    void aCallNumberThatCannotComeBackUnchangedIsRefused() {
        QFETCH(QString, name);
        QFETCH(QString, callNumber);
        QFETCH(QString, status);
        startAnswering(identityReply(kExampleParameters));
        Parameter* window = forms::show<Parameter>();
        // Clearing after the load leaves only what the refused send adds.
        recorder_->clear();
        box(window, name)->setText(callNumber);
        box(window, QStringLiteral("tsna"))->setText(QStringLiteral("0"));
        click(window, QStringLiteral("Command18"));

        QCOMPARE(window->statusText(), status);
        QCOMPARE(recorder_->beeps(), 1);
        // As with a bad serial number, the refusal leaves tsna uncorrected.
        QCOMPARE(box(window, QStringLiteral("tsna"))->text(), QStringLiteral("0"));
        verifyNothingSent();
    }

    void aLongReceivedCallNumberIsShownAndSentWhole() {
        // Thirty characters, more than the 22 that typing allows in anr1.
        const QByteArray longNumber("004930123456789012345678901234");
        startAnswering(identityReply(longNumber + ",0,00050501\x8f\x80"
                                                  "05015015"));
        Parameter* window = forms::show<Parameter>();
        QLineEdit* entry = box(window, QStringLiteral("anr1"));
        QCOMPARE(entry->text(), QString::fromLatin1(longNumber));

        // The whole number must appear in the record between commas and be followed by anr2 "0".
        QVERIFY(sendAndReadRecord(window).contains("," + longNumber + ",0,"));
        // It can be shortened, but typing cannot lengthen it.
        entry->setFocus();
        // end(false) puts the cursor at the end without selecting, so the keys below act on the
        // end of the text.
        entry->end(false);
        QTest::keyClick(entry, Qt::Key_9);
        QCOMPARE(entry->text(), QString::fromLatin1(longNumber));
        QTest::keyClick(entry, Qt::Key_Backspace);
        QCOMPARE(entry->text(), QString::fromLatin1(longNumber.chopped(1)));
    }

    // Status after a send, by what the simulated handset does: by default it acknowledges and the
    // read-back matches, with --nak it refuses, with --silent it never answers.
    void theStatusLineSaysHowTheHandsetAnswered_data() {
        QTest::addColumn<QString>("handsetOption");
        QTest::addColumn<QString>("status");
        QTest::newRow("acknowledged and read back")
            << QString() << QStringLiteral("Parameter gesendet und geprüft");
        QTest::newRow("refused") << QStringLiteral("--nak")
                                 << QStringLiteral("Fehler Datenübertragung");
        QTest::newRow("no reply") << QStringLiteral("--silent")
                                  << QStringLiteral("Fehler: Time-Out");
    }
    void theStatusLineSaysHowTheHandsetAnswered() {
        QFETCH(QString, handsetOption);
        QFETCH(QString, status);
        QStringList options = {QStringLiteral("--option"), QStringLiteral("D")};
        if (!handsetOption.isEmpty())
            options.append(handsetOption);
        SimulatedHandset handset(options);
        handset.useAsPort(1);
        session::startMainWindow(true);
        Parameter* window = forms::show<Parameter>();
        window->setSerialNumber(QString::fromLatin1(kIdentity));
        recorder_->clear();
        click(window, QStringLiteral("Command18"));
        // "Parameter gesendet" shows as soon as the record is out; the handset's answer or the
        // reply timer replaces it later.
        QCOMPARE(window->statusText(), QStringLiteral("Parameter gesendet"));

        // Stopped by the reply, or run out.
        QTRY_COMPARE_WITH_TIMEOUT(window->statusText(), status, 4000);
        // However the wait ended, the reply timer must be stopped afterwards.
        QVERIFY(!forms::get<Start>()->link().replyTimerRunning());
    }

    // The acknowledged set is read back: a handset that keeps other values
    // than it acknowledged is caught, and the entries stay as they were sent.
    void aSetTheHandsetDoesNotHoldIsReported() {
        // The terminal answers the read-back with kExampleParameters again, so abt2 reads 10
        // against 12 sent and the switches "1100" against "1111"; the status names each
        // difference. The first identity request is the load on opening, the second the read-back.
        Start* start = startAnswering(identityReply(kExampleParameters), true);
        Parameter* window = forms::show<Parameter>();
        box(window, QStringLiteral("abt2"))->setText(QStringLiteral("12"));
        selectSwitches(window, QStringLiteral("1111"));
        recorder_->clear();
        click(window, QStringLiteral("Command18"));

        QTRY_VERIFY(window->statusText().startsWith(QStringLiteral("Gerät hält andere Werte: ")));
        QCOMPARE(window->statusText(),
                 QStringLiteral("Gerät hält andere Werte: abt2 gesendet 12, gelesen 10; "
                                "o_ruhe gesendet Ein, gelesen Aus; o_rscan gesendet Ein, "
                                "gelesen Aus"));
        QCOMPARE(recorder_->beeps(), 1);
        QCOMPARE(line_->identityRequests(), 2);
        QCOMPARE(box(window, QStringLiteral("abt2"))->text(), QStringLiteral("12"));
        QCOMPARE(start->statusText(), QStringLiteral("Parameter gesendet"));
        // A beep is the only signal; no message box opens.
        QVERIFY(recorder_->messages().isEmpty());
    }

    void aFramingCharacterThatIsNoCodeDoesNotStopTheRecord() {
        Start* start = startAnswering(identityReply(kExampleParameters));
        Parameter* window = forms::show<Parameter>();
        // With EndChar set to "300" the record still starts with STX "P:" and ends in 0x03, the
        // send is reported as done and no message box appears.
        session::changeLinkSettings(
            [](LinkSettingsType& settings) { settings.EndChar = QStringLiteral("300"); });
        const QByteArray record = sendAndReadRecord(window);

        QVERIFY(record.startsWith("\x02P:") && record.endsWith('\x03'));
        QTRY_COMPARE(start->statusText(), QStringLiteral("Parameter gesendet"));
        QCOMPARE(window->statusText(), QStringLiteral("Parameter gesendet"));
        QCOMPARE(recorder_->messages(), QList<Message>());
    }

    // In both rows the device cannot be opened again after closePort, and the same message box
    // appears.
    void parameterGesendetOnlyWhenThePortTookTheRecord_data() {
        QTest::addColumn<bool>("deviceHeldElsewhere");
        QTest::addColumn<QList<Message>>("shown");
        const QString title = QStringLiteral("Datenübertragung");
        QTest::newRow("device gone: the send stops")
            << false << QList<Message>{{QStringLiteral("Schnittstelle nicht verfügbar !"), title}};
        QTest::newRow("device held elsewhere")
            << true << QList<Message>{{QStringLiteral("Schnittstelle nicht verfügbar !"), title}};
    }
    void parameterGesendetOnlyWhenThePortTookTheRecord() {
        QFETCH(bool, deviceHeldElsewhere);
        QFETCH(QList<Message>, shown);
        Start* start = startAnswering(identityReply(kExampleParameters));
        Parameter* window = forms::show<Parameter>();
        // With the port closed, the send has to open the device again, where each row makes that
        // fail.
        start->link().closePort();
        QSerialPort otherProgram(line_->devicePath());
        if (deviceHeldElsewhere)
            QVERIFY(otherProgram.open(QIODevice::ReadWrite));
        else
            qputenv("KRN_PP_COM1", "/dev/krn-pp-no-such-device");
        box(window, QStringLiteral("tsna"))->setText(QStringLiteral("0"));
        click(window, QStringLiteral("Command18"));

        QCOMPARE(recorder_->messages(), shown);
        // The status stays empty, though successText holds the text a successful send would show;
        // tsna was already corrected to "01" before the port failed.
        QCOMPARE(window->statusText(), QString());
        QCOMPARE(session::link().successText(), QStringLiteral("Parameter gesendet"));
        QCOMPARE(box(window, QStringLiteral("tsna"))->text(), QStringLiteral("01"));
    }

    // mpara shows the existing window again without a new load and keeps the edit; after Command2
    // the next trigger builds a fresh window that loads again and shows the received "123".
    void theMenuOpensTheWindowOnceAndReopeningStartsAfresh() {
        Start* start = startAnswering(identityReply(kExampleParameters), true);
        QAction* mpara = start->findChild<QAction*>(QStringLiteral("mpara"));
        mpara->trigger();
        Parameter* window = forms::existing<Parameter>();
        QVERIFY(window && window->isVisible());
        QCOMPARE(line_->identityRequests(), 1);
        box(window, QStringLiteral("anr1"))->setText(QStringLiteral("999"));

        mpara->trigger();
        QCOMPARE(forms::existing<Parameter>(), window);
        QCOMPARE(line_->identityRequests(), 1);
        QCOMPARE(box(window, QStringLiteral("anr1"))->text(), QStringLiteral("999"));

        click(window, QStringLiteral("Command2"));
        QVERIFY(!forms::existing<Parameter>());
        mpara->trigger();
        QCOMPARE(line_->identityRequests(), 2);
        QCOMPARE(box(forms::existing<Parameter>(), QStringLiteral("anr1"))->text(),
                 QStringLiteral("123"));
    }

    // "Beenden" during the load's receive gives the receive up: the window
    // goes once the load has returned, and the late reply changes nothing.
    void closingDuringTheLoadEndsItsReceive() {
        // With --delay 300 the answer comes late, so the timer's click at 50 ms lands while
        // forms::get is still waiting for it.
        SimulatedHandset handset({QStringLiteral("--option"), QStringLiteral("D"),
                                  QStringLiteral("--delay"), QStringLiteral("300")});
        handset.useAsPort(1);
        session::startMainWindow(false);
        QPointer<Parameter> closed;
        QTimer::singleShot(50, [&] {
            closed = forms::existing<Parameter>();
            click(closed, QStringLiteral("Command2"));
        });
        forms::get<Parameter>();
        // closed was set inside that wait, so the window existed while the load ran.
        QVERIFY(closed);
        QTRY_VERIFY(!forms::existing<Parameter>());
        // The window's deletion is deferred; delivering the posted DeferredDelete events is what
        // lets QPointer become null.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!closed);
        QTest::qWait(500);
        // After the late answer's time has passed, deviceOption is still empty and no message
        // shows, so the answer changed nothing.
        QCOMPARE(session::exchanges().deviceOption(), QString());
        QVERIFY(recorder_->messages().isEmpty());
    }

    // Loaded values, then edited entries and switches are sent to the simulated handset; closing
    // and reopening must show exactly what was sent, tsna "7" included as "07".
    void everyFieldSurvivesARoundTripThroughTheHandset() {
        SimulatedHandset handset({QStringLiteral("--option"), QStringLiteral("D")});
        handset.useAsPort(1);
        Start* start = session::startMainWindow(false);
        Parameter* window = forms::show<Parameter>();
        QCOMPARE(boxTexts(window), kCreationContents);
        QCOMPARE(switchStates(window), QStringLiteral("1111"));

        const QStringList edited = {QStringLiteral("0049301234567"),
                                    QStringLiteral("112"),
                                    QStringLiteral("12"),
                                    QStringLiteral("34"),
                                    QStringLiteral("7"),
                                    QStringLiteral("42"),
                                    QStringLiteral("120"),
                                    QStringLiteral("900")};
        for (qsizetype i = 0; i < kBoxes.size(); ++i)
            box(window, kBoxes[i])->setText(edited[i]);
        selectSwitches(window, QStringLiteral("0101"));
        click(window, QStringLiteral("Command18"));
        QTRY_COMPARE(start->statusText(), QStringLiteral("Parameter gesendet"));
        // Kept after the send, so the comparison uses the corrected texts and not the entries
        // typed.
        const QStringList sent = boxTexts(window);
        QCOMPARE(sent.at(4), QStringLiteral("07"));

        click(window, QStringLiteral("Command2"));
        window = forms::show<Parameter>();
        QCOMPARE(boxTexts(window), sent);
        QCOMPARE(switchStates(window), QStringLiteral("0101"));
        QCOMPARE(serialNumberShown(window), QString::fromLatin1(kIdentity));
        QVERIFY(recorder_->messages().isEmpty());
    }
};

QTEST_MAIN(ParameterWindowTest)
#include "tst_parameterwindow.moc"
