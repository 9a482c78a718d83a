// The simulated handset, driven through a real pseudo-terminal with the same
// serial-port class the tool uses.

#include "SimulatedHandset.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <csignal>
#include <functional>

using namespace std::chrono_literals;

namespace {

// Wraps a payload between the start byte 0x02 and the end byte 0x03. For example, framed("P?") is
// four bytes.
QByteArray framed(const QByteArray& payload) {
    return '\x02' + payload + '\x03';
}

// acknowledgement and refusal are one-byte payloads in a frame. calibrationRequest begins with
// 0x01 instead and is written out rather than built by framed.
const QByteArray acknowledgement = framed("\x06");
const QByteArray refusal = framed("\x15");
const QByteArray identityRequest = framed("P?");
const QByteArray calibrationRequest = "\x01(LA)\x03";

// Reserved "00", scan rates 05/05, re-arm 01, all four switches on, reserved
// 0x80, field strength 05, delays 015/015.
const QByteArray defaultFixedFields =
    QByteArray::fromHex("3030 3035 3035 3031 8F 80 3035 303135 303135");

// Bytes after the third "," of the worked parameter record, ETX included.
const QByteArray workedFixedFields =
    QByteArray::fromHex("30 30 31 30 33 30 30 35 83 80 30 35 30 36 30 39 30 30 03");

// The reply of a handset started without --option or --serial: the identity, ",0,0," and the
// default fixed fields, framed.
QByteArray defaultIdentityReply(const QByteArray& identity = "KRN11B000123") {
    return framed(identity + ",0,0," + defaultFixedFields);
}

// True only if write took every byte and they drained within ten seconds.
bool writeAll(QSerialPort& port, const QByteArray& bytes) {
    return port.write(bytes) == bytes.size() && port.waitForBytesWritten(10'000);
}

// Collects what arrives until `complete` holds, within a generous bound.
QByteArray readUntil(QSerialPort& port, const std::function<bool(const QByteArray&)>& complete) {
    // The deadline lets a reply that never completes fail the comparison with what did arrive,
    // instead of blocking the test.
    QByteArray received;
    const QDeadlineTimer deadline(10s);
    // complete is tested first, so a predicate already met returns at once. Bytes already buffered
    // are taken before waiting, since waitForReadyRead waits for new data.
    while (!complete(received) && !deadline.hasExpired()) {
        if (port.bytesAvailable() > 0 || port.waitForReadyRead(int(deadline.remainingTime())))
            received += port.readAll();
    }
    return received;
}

// Can return more than count bytes when more came in the same read. Callers compare the whole
// result, so extra bytes fail the test.
QByteArray readCount(QSerialPort& port, qsizetype count) {
    return readUntil(port,
                     [count](const QByteArray& received) { return received.size() >= count; });
}

// A simulator and a serial port on its device.
struct Session {
    // The port is named after the simulator's device but stays closed until open().
    explicit Session(QStringList options = {}) : handset(std::move(options)) {
        port.setPortName(handset.devicePath());
    }
    // If the simulator is not running, the port is not tried.
    bool open() { return handset.isRunning() && port.open(QIODevice::ReadWrite); }
    bool send(const QByteArray& bytes) { return writeAll(port, bytes); }
    // The member of the same name hides the free function, so the call needs the global scope
    // qualifier.
    QByteArray readUntil(const std::function<bool(const QByteArray&)>& complete) {
        return ::readUntil(port, complete);
    }
    QByteArray read(qsizetype count) { return readCount(port, count); }

    // Members are destroyed in reverse order, so the port closes before the simulator goes.
    SimulatedHandset handset;
    QSerialPort port;
};

// Whatever arrives until the line has been quiet for a while.
QByteArray readUntilQuiet(QSerialPort& port) {
    // Returns once 300 ms pass with no new bytes. The last readAll takes what is still buffered.
    QByteArray received;
    while (port.waitForReadyRead(300))
        received += port.readAll();
    return received + port.readAll();
}

// What a handset under --chaos SEED answers to a few frames, one entry a frame
// up to a frame that could not be sent.
QList<QByteArray> chaosAnswers(const QString& seed) {
    // The same four frames in every call. A new session per call means each seed starts from a
    // freshly started simulator.
    static const QList<QByteArray> frames = {identityRequest, framed("S"), calibrationRequest,
                                             framed("V1")};
    Session session({QStringLiteral("--chaos"), seed});
    QList<QByteArray> answers;
    // An empty list if the device could not be opened.
    if (!session.open())
        return answers;
    for (const QByteArray& frame : frames) {
        // A failed send ends the list, so fewer than four entries means a write failed.
        if (!session.send(frame))
            break;
        answers.append(readUntilQuiet(session.port));
    }
    return answers;
}

// Everything that arrives within the given time, however busy the line.
QByteArray readFor(QSerialPort& port, std::chrono::milliseconds duration) {
    // Unlike readUntilQuiet, keeps reading until the deadline however often bytes arrive.
    QByteArray received;
    const QDeadlineTimer deadline(duration);
    while (!deadline.hasExpired()) {
        if (port.waitForReadyRead(int(deadline.remainingTime())))
            received += port.readAll();
    }
    return received + port.readAll();
}

// Long enough for any answer of a handset in its cradle, even on a loaded machine.
constexpr auto silenceWanted = 1500ms;

// Splitting "a\rb\r" gives "a", "b" and an empty part. Dropping the last part leaves the two
// lines. An empty text splits into one empty part and ends as an empty list.
QList<QByteArray> linesOf(const QByteArray& text) {
    QList<QByteArray> lines = text.split('\r');
    lines.removeLast(); // what follows the last CR
    return lines;
}

} // namespace

// Slots ending in _data supply the rows for the test slot of the same name.
class TestKrnSim : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void answersFrames_data();
    void answersFrames();
    void storesParameterRecord_data();
    void storesParameterRecord();
    void refusesMalformedRecord_data();
    void refusesMalformedRecord();
    void sendsNoiseBeforeEachReply();
    void keepsToTheLineRate();
    void answersRegistrationWithLines_data();
    void answersRegistrationWithLines();
    void streamsTraceLinesWhileOn();
    void keepsAnsweringAfterDeviceReopened();
    void chaosRepeatsItselfForOneSeed_data();
    void chaosRepeatsItselfForOneSeed();
    void linksDeviceUnderFixedName();
    void answersNothingWhileTakenOut_data();
    void answersNothingWhileTakenOut();
    void placingAgainIsANewHandset_data();
    void placingAgainIsANewHandset();
    void takingOutStopsTheTraceStream();
};

void TestKrnSim::answersFrames_data() {
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("expected");

    // With --nak the handset refuses commands but still gives its identity. With --nak-identity it
    // does the reverse.
    QTest::newRow("identity and default set")
        << QStringList{} << identityRequest << defaultIdentityReply();
    QTest::newRow("identity with option D and serial 4711")
        << QStringList{QStringLiteral("--option"), QStringLiteral("D"), QStringLiteral("--serial"),
                       QStringLiteral("4711")}
        << identityRequest << defaultIdentityReply("KRN11D004711");
    QTest::newRow("identity starting XYZ")
        << QStringList{QStringLiteral("--bad-identity")} << identityRequest
        << defaultIdentityReply("XYZ11B000123");
    // framed("KRN11B0") is nine bytes in all, too short for an identity.
    QTest::newRow("identity reply of 9 characters")
        << QStringList{QStringLiteral("--short-reply")} << identityRequest << framed("KRN11B0");
    QTest::newRow("identity still given while refusing commands")
        << QStringList{QStringLiteral("--nak")} << identityRequest << defaultIdentityReply();
    QTest::newRow("identity refused")
        << QStringList{QStringLiteral("--nak-identity")} << identityRequest << refusal;
    QTest::newRow("commands acknowledged while refusing the identity")
        << QStringList{QStringLiteral("--nak-identity")} << framed("S") << acknowledgement;
    // With --fragment the reply comes in pieces. read() collects them until the full size has
    // arrived.
    QTest::newRow("identity delivered whole in fragments")
        << QStringList{QStringLiteral("--fragment")} << identityRequest << defaultIdentityReply();
    QTest::newRow("identity after a delay")
        << QStringList{QStringLiteral("--delay"), QStringLiteral("300")} << identityRequest
        << defaultIdentityReply();

    // The calibration replies are compared as literal bytes.
    QTest::newRow("calibration 60 by default")
        << QStringList{} << calibrationRequest << QByteArray("\x02\x06\x33\x3C\x03");
    QTest::newRow("calibration 159")
        << QStringList{QStringLiteral("--calibration"), QStringLiteral("159")} << calibrationRequest
        << QByteArray("\x02\x06\x39\x3F\x03");
    QTest::newRow("calibration refused")
        << QStringList{QStringLiteral("--nak")} << calibrationRequest << refusal;

    QTest::newRow("rest position") << QStringList{} << framed("S") << acknowledgement;
    QTest::newRow("test of areas on") << QStringList{} << framed("B0") << acknowledgement;
    QTest::newRow("test of areas off") << QStringList{} << framed("B1") << acknowledgement;
    QTest::newRow("DECT power on") << QStringList{} << framed("V1") << acknowledgement;
    QTest::newRow("DECT power off") << QStringList{} << framed("V0") << acknowledgement;
    QTest::newRow("station list") << QStringList{} << framed("L:407:AB") << acknowledgement;
    QTest::newRow("rest position refused")
        << QStringList{QStringLiteral("--nak")} << framed("S") << refusal;
    QTest::newRow("unknown command refused") << QStringList{} << framed("X1") << refusal;

    // The length is given because the noise begins with a NUL. The eight bytes hold an end byte
    // and a carriage return, yet the frame after them must still be answered once.
    QTest::newRow("noise before a frame skipped")
        << QStringList{} << QByteArray("\x00\xFF zz\x03\r\x80", 8) + framed("S") << acknowledgement;
    // A second start byte drops the unfinished "P" frame, so only the rest-position command is
    // answered.
    QTest::newRow("frame cut off by the next one")
        << QStringList{} << QByteArray("\x02P") + framed("S") << acknowledgement;
}

// Exactly as many bytes as expected are awaited and compared. Bytes arriving after them are not
// checked.
void TestKrnSim::answersFrames() {
    QFETCH(QStringList, options);
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, expected);

    Session session(options);
    QVERIFY2(session.open(), qPrintable(session.port.errorString()));
    QVERIFY(session.send(request));
    QCOMPARE(session.read(expected.size()), expected);
}

void TestKrnSim::storesParameterRecord_data() {
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<QByteArray>("expected");

    // 22 bytes of start, "P:", identity and two call-number fields, plus 19 fixed-field bytes,
    // give 41. The fixed fields already end with 0x03, so the record is not passed through framed.
    const QByteArray worked = "\x02P:KRN11D000123,123,0," + workedFixedFields;
    QCOMPARE(worked.size(), 41);
    // The identity request must return the stored record without the "P:".
    QTest::newRow("worked example") << worked << "\x02KRN11D000123,123,0," + workedFixedFields;
    QTest::newRow("empty call numbers")
        << "\x02P:KRN11M000001,,," + workedFixedFields << "\x02KRN11M000001,,," + workedFixedFields;
    // 22 digits, the longest call number these rows try.
    const QByteArray longNumber = "0049123456789012345678";
    QTest::newRow("call numbers of 22 digits")
        << "\x02P:KRN11B999999," + longNumber + ',' + longNumber + ',' + workedFixedFields
        << "\x02KRN11B999999," + longNumber + ',' + longNumber + ',' + workedFixedFields;
}

// The record must be acknowledged before the identity request reads it back.
void TestKrnSim::storesParameterRecord() {
    QFETCH(QByteArray, record);
    QFETCH(QByteArray, expected);

    Session session;
    QVERIFY2(session.open(), qPrintable(session.port.errorString()));
    QVERIFY(session.send(record));
    QCOMPARE(session.read(acknowledgement.size()), acknowledgement);
    QVERIFY(session.send(identityRequest));
    QCOMPARE(session.read(expected.size()), expected);
}

void TestKrnSim::refusesMalformedRecord_data() {
    QTest::addColumn<QByteArray>("record");

    // The fixed fields without their end byte, because framed adds it again.
    const QByteArray head = "P:KRN11D000123,123,0,";
    const QByteArray fields = workedFixedFields.chopped(1);
    QTest::newRow("fixed fields one byte short") << framed(head + fields.chopped(1));
    QTest::newRow("fixed fields one byte long") << framed(head + fields + '0');
    QTest::newRow("third comma missing") << framed("P:KRN11D000123,123" + fields);
    // Index 8 is the switch byte. The "letter" row puts an "x" at index 2 instead.
    QTest::newRow("switch byte 0x90") << framed(head + QByteArray(fields).replace(8, 1, "\x90"));
    QTest::newRow("letter in a numeric field")
        << framed(head + QByteArray(fields).replace(2, 1, "x"));
    QTest::newRow("identity not KRN") << framed("P:XYZ11D000123,123,0," + fields);
    QTest::newRow("serial number with a sign") << framed("P:KRN11D-00123,123,0," + fields);
}

// After each refusal the identity request must still return the default set, so a refused record
// stores nothing.
void TestKrnSim::refusesMalformedRecord() {
    QFETCH(QByteArray, record);

    Session session;
    QVERIFY2(session.open(), qPrintable(session.port.errorString()));
    QVERIFY(session.send(record));
    QCOMPARE(session.read(refusal.size()), refusal);
    QVERIFY(session.send(identityRequest));
    QCOMPARE(session.read(defaultIdentityReply().size()), defaultIdentityReply());
}

// --garbage puts noise in front of every reply. Each of two commands is checked, so the noise
// comes before each reply and not only the first.
void TestKrnSim::sendsNoiseBeforeEachReply() {
    Session session({QStringLiteral("--garbage")});
    QVERIFY2(session.open(), qPrintable(session.port.errorString()));

    for (const QByteArray& request : {framed("S"), framed("V1")}) {
        QVERIFY(session.send(request));
        const QByteArray received = session.readUntil(
            [](const QByteArray& bytes) { return bytes.endsWith(acknowledgement); });
        QVERIFY(received.endsWith(acknowledgement));
        // The noise must hold a NUL and a byte of 0x80 or more.
        const QByteArray noise = received.chopped(acknowledgement.size());
        QVERIFY(noise.contains('\0'));
        QVERIFY(std::any_of(noise.begin(), noise.end(), [](char c) { return quint8(c) >= 0x80; }));
        // Noise never holds a terminator, so the reply is still cut whole.
        QVERIFY(!noise.contains('\x02') && !noise.contains('\x03') && !noise.contains('\r'));
    }
}

// Over a pseudo-terminal the request arrives at once; the handset still takes
// as long as the request and its reply would on the line. Only a generous
// upper bound: a loaded machine may be slower, never faster.
void TestKrnSim::keepsToTheLineRate() {
    // Ten bits a character: a start bit, eight data bits and a stop bit.
    constexpr int baudRate = 4800;
    constexpr int bitsPerCharacter = 10;
    Session session({QStringLiteral("--baud"), QString::number(baudRate)});
    QVERIFY2(session.open(), qPrintable(session.port.errorString()));
    const QByteArray reply = defaultIdentityReply();
    // The 4-byte request plus the 37-byte default reply make 41 bytes. 41 × 10 × 1,000,000 / 4800
    // is 85,416 µs after integer division, so about 85 ms.
    const std::chrono::microseconds wireTime((identityRequest.size() + reply.size()) *
                                             bitsPerCharacter * 1'000'000 / baudRate);

    QElapsedTimer clock;
    clock.start();
    QVERIFY(session.send(identityRequest));
    QCOMPARE(session.read(reply.size()), reply);
    const auto took = std::chrono::nanoseconds(clock.nsecsElapsed());

    const QString timing =
        QStringLiteral("%1 µs for %2 µs on the line")
            .arg(std::chrono::duration_cast<std::chrono::microseconds>(took).count())
            .arg(wireTime.count());
    QVERIFY2(took >= wireTime, qPrintable(timing));
    // The upper bound is five times the line time, about 427 ms here.
    QVERIFY2(took < 5 * wireTime, qPrintable(timing));
}

void TestKrnSim::answersRegistrationWithLines_data() {
    QTest::addColumn<QByteArray>("command");

    // Registration with a four-digit PIN and with none.
    QTest::newRow("four-digit PIN") << QByteArray("AT ^ SOAC1234,1");
    QTest::newRow("empty PIN") << QByteArray("AT ^ SOAC,1");
}

void TestKrnSim::answersRegistrationWithLines() {
    QFETCH(QByteArray, command);

    Session session;
    QVERIFY2(session.open(), qPrintable(session.port.errorString()));
    // The command ends with a carriage return. The handset must echo it as one line and then send
    // "OK", each line ending in a carriage return.
    QVERIFY(session.send(command + '\r'));
    const QByteArray received =
        session.readUntil([](const QByteArray& bytes) { return bytes.count('\r') >= 2; });
    QVERIFY(received.endsWith('\r'));
    QCOMPARE(linesOf(received), (QList<QByteArray>{command, "OK"}));
}

void TestKrnSim::streamsTraceLinesWhileOn() {
    // --trace-rate 50 sets how fast the simulator streams trace lines.
    Session session({QStringLiteral("--trace-rate"), QStringLiteral("50")});
    QVERIFY2(session.open(), qPrintable(session.port.errorString()));

    QVERIFY(session.send(framed("T=1")));
    // The acknowledgement must come first and at least three trace lines after it.
    const QByteArray started = session.readUntil([](const QByteArray& bytes) {
        return bytes.startsWith(acknowledgement) && bytes.count('\r') >= 3;
    });
    QVERIFY(started.startsWith(acknowledgement));
    const QList<QByteArray> lines = linesOf(started.mid(acknowledgement.size()));
    QVERIFY(lines.size() >= 3);
    // Trace lines are never empty, carry no frame bytes and are not an echoed AT command.
    for (const QByteArray& line : lines) {
        QVERIFY(!line.isEmpty());
        QVERIFY(!line.contains('\x02') && !line.contains('\x03'));
        QVERIFY(!line.startsWith("AT"));
    }

    QVERIFY(session.send(framed("T=0")));
    // Trace lines may still come before the acknowledgement of T=0, but the reply must end with
    // it.
    const QByteArray stopping =
        session.readUntil([](const QByteArray& bytes) { return bytes.contains(acknowledgement); });
    QVERIFY(stopping.contains(acknowledgement));
    QVERIFY(stopping.endsWith(acknowledgement));

    // qWait runs the event loop, so anything sent after the stop would be buffered for this
    // readAll.
    QTest::qWait(500);
    QCOMPARE(session.port.readAll(), QByteArray());
}

void TestKrnSim::keepsAnsweringAfterDeviceReopened() {
    Session session;
    QVERIFY2(session.open(), qPrintable(session.port.errorString()));
    QVERIFY(session.send(framed("S")));
    QCOMPARE(session.read(acknowledgement.size()), acknowledgement);
    // Closing and reopening the same device must not stop the simulator from answering.
    session.port.close();

    QVERIFY2(session.open(), qPrintable(session.port.errorString()));
    QVERIFY(session.send(identityRequest));
    QCOMPARE(session.read(defaultIdentityReply().size()), defaultIdentityReply());
}

void TestKrnSim::chaosRepeatsItselfForOneSeed_data() {
    QTest::addColumn<QString>("seed");

    // Seeds whose first four frames get no hang-up: how much of a reply in
    // front of one is read before the device goes is a matter of timing.
    QTest::newRow("wrong identity, flood, odd frames") << QStringLiteral("9");
    QTest::newRow("byte by byte, correct, noise") << QStringLiteral("13");
}

void TestKrnSim::chaosRepeatsItselfForOneSeed() {
    QFETCH(QString, seed);

    // Four answers, one for each frame.
    const QList<QByteArray> answers = chaosAnswers(seed);
    QCOMPARE(answers.size(), 4);
    QCOMPARE(chaosAnswers(seed), answers);
    // The next seed, for example 10 after 9, must answer differently.
    QVERIFY(chaosAnswers(QString::number(seed.toInt() + 1)) != answers);
}

void TestKrnSim::linksDeviceUnderFixedName() {
    QTemporaryDir directory;
    QVERIFY(directory.isValid());
    const QString link = directory.filePath(QStringLiteral("com1"));
    {
        // --link makes the simulator put a symbolic link to its device at the given path. Once the
        // handset is destroyed, the link must be gone.
        SimulatedHandset handset({QStringLiteral("--link"), link});
        QVERIFY(handset.isRunning());
        QCOMPARE(QFileInfo(link).symLinkTarget(), handset.devicePath());

        handset.useAsPort(1);
        // useAsPort names the real device, not the link.
        QCOMPARE(qEnvironmentVariable("KRN_PP_COM1"), handset.devicePath());

        QSerialPort port(link);
        QVERIFY2(port.open(QIODevice::ReadWrite), qPrintable(port.errorString()));
        QVERIFY(writeAll(port, identityRequest));
        QCOMPARE(readCount(port, defaultIdentityReply().size()), defaultIdentityReply());
        // Cleared inside the block so no later test inherits it.
        qunsetenv("KRN_PP_COM1");
    }
    QVERIFY(!QFileInfo(link).isSymLink());
}

void TestKrnSim::answersNothingWhileTakenOut_data() {
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QList<int>>("signalNumbers");
    // The line each signal makes krn-sim print, empty where it changes nothing.
    QTest::addColumn<QByteArrayList>("lines");

    // SIGUSR1 takes the handset out and SIGUSR2 places it.
    const QStringList absent{QStringLiteral("--absent")};
    QTest::newRow("taken out") << QStringList{} << QList<int>{SIGUSR1}
                               << QByteArrayList{"taken out"};
    QTest::newRow("taken out twice")
        << QStringList{} << QList<int>{SIGUSR1, SIGUSR1} << QByteArrayList{"taken out", ""};
    QTest::newRow("started taken out") << absent << QList<int>{} << QByteArrayList{};
    QTest::newRow("started taken out, taken out again")
        << absent << QList<int>{SIGUSR1} << QByteArrayList{""};
    // The second SIGUSR2 prints nothing because the handset is already placed.
    QTest::newRow("started taken out, placed, taken out again")
        << absent << QList<int>{SIGUSR2, SIGUSR2, SIGUSR1}
        << QByteArrayList{"placed KRN11B000123", "", "taken out"};
}

void TestKrnSim::answersNothingWhileTakenOut() {
    QFETCH(QStringList, options);
    QFETCH(QList<int>, signalNumbers);
    QFETCH(QByteArrayList, lines);

    Session session(options);
    QVERIFY2(session.open(), qPrintable(session.port.errorString()));
    // lines must have one entry for each signal. Empty entries are not read, so a stray line shows
    // up in the check that no line follows.
    for (qsizetype i = 0; i < signalNumbers.size(); ++i) {
        session.handset.sendSignal(signalNumbers[i]);
        if (!lines[i].isEmpty())
            QCOMPARE(session.handset.nextLine(10s), lines[i]);
    }

    // Every kind of request at once: frames, the calibration request, trace on and registration.
    // Without the handset none may get an answer.
    QVERIFY(session.send(identityRequest + framed("S") + calibrationRequest + framed("T=1") +
                         "AT ^ SOAC1234,1\r"));
    QCOMPARE(readFor(session.port, silenceWanted), QByteArray());
    QCOMPARE(session.handset.nextLine(300ms), QByteArray());
    // The simulator must still run after the signals.
    QVERIFY(session.handset.isRunning());
}

void TestKrnSim::placingAgainIsANewHandset_data() {
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<bool>("startsTakenOut");
    QTest::addColumn<QByteArray>("identity");

    QTest::newRow("the same handset again") << QStringList{} << false << QByteArray("KRN11B000123");
    QTest::newRow("option D, serial 4711")
        << QStringList{QStringLiteral("--option"), QStringLiteral("D"), QStringLiteral("--serial"),
                       QStringLiteral("4711")}
        << false << QByteArray("KRN11D004711");
    // --next-serial gives the next serial on placing again, so 123 becomes 124. After 999999 it
    // wraps to 000000.
    QTest::newRow("next serial") << QStringList{QStringLiteral("--next-serial")} << false
                                 << QByteArray("KRN11B000124");
    QTest::newRow("next serial after 999999")
        << QStringList{QStringLiteral("--serial"), QStringLiteral("999999"),
                       QStringLiteral("--next-serial")}
        << false << QByteArray("KRN11B000000");
    // When the handset starts taken out, its first placing keeps --serial 41 instead of counting
    // on.
    QTest::newRow("first placing keeps the serial")
        << QStringList{QStringLiteral("--absent"), QStringLiteral("--next-serial"),
                       QStringLiteral("--serial"), QStringLiteral("41")}
        << true << QByteArray("KRN11B000041");
}

void TestKrnSim::placingAgainIsANewHandset() {
    QFETCH(QStringList, options);
    QFETCH(bool, startsTakenOut);
    QFETCH(QByteArray, identity);

    Session session(options);
    QVERIFY2(session.open(), qPrintable(session.port.errorString()));
    // A record with other values is stored and read back first. The fresh reply later must show
    // that placing again drops it.
    if (!startsTakenOut) {
        const QByteArray parameters = "KRN11D000777,123,0," + workedFixedFields;
        QVERIFY(session.send("\x02P:" + parameters));
        QCOMPARE(session.read(acknowledgement.size()), acknowledgement);
        QVERIFY(session.send(identityRequest));
        // parameters already ends with 0x03, so one more byte, the start byte, makes the full
        // reply.
        QCOMPARE(session.read(parameters.size() + 1), '\x02' + parameters);
        session.handset.sendSignal(SIGUSR1);
        QCOMPARE(session.handset.nextLine(10s), QByteArray("taken out"));
    }
    // The start of a frame, sent to the empty cradle, is dropped: finished
    // after the placing it would get a second answer.
    QVERIFY(session.send("\x02P?"));
    QCOMPARE(readFor(session.port, silenceWanted), QByteArray());

    session.handset.sendSignal(SIGUSR2);
    QCOMPARE(session.handset.nextLine(10s), "placed " + identity);
    // The leading 0x03 would end the dropped frame. It must get no answer; only the identity
    // request must.
    QVERIFY(session.send("\x03" + identityRequest));
    // A placed handset answers with the default fixed fields, not the record stored before.
    const QByteArray fresh = defaultIdentityReply(identity);
    QCOMPARE(session.read(fresh.size()), fresh);
    // Exactly one reply, with nothing after it.
    QCOMPARE(readUntilQuiet(session.port), QByteArray());
}

void TestKrnSim::takingOutStopsTheTraceStream() {
    Session session({QStringLiteral("--trace-rate"), QStringLiteral("50")});
    QVERIFY2(session.open(), qPrintable(session.port.errorString()));
    QVERIFY(session.send(framed("T=1")));
    // Two lines after the acknowledgement show the stream is running before the handset is taken
    // out.
    const QByteArray started = session.readUntil([](const QByteArray& bytes) {
        return bytes.startsWith(acknowledgement) && bytes.count('\r') >= 2;
    });
    QVERIFY(started.startsWith(acknowledgement));

    session.handset.sendSignal(SIGUSR1);
    QCOMPARE(session.handset.nextLine(10s), QByteArray("taken out"));
    readFor(session.port, 300ms); // written before the handset left
    QCOMPARE(readFor(session.port, silenceWanted), QByteArray());
}

// No widgets are needed, so a QCoreApplication is enough.
QTEST_GUILESS_MAIN(TestKrnSim)
#include "tst_krnsim.moc"
