/*
 * Tests the service-link helpers. They cover the calibration request and the decoding of its
 * reply, and build the registration command around a PIN. Three PIN hidings differ in scope:
 * maskedRegistration keeps the PIN's length, registrationWithoutPin leaves one star for the
 * record, and pinHidden hides the PIN's digits wherever they turn up. The last slot picks a trace
 * file name not yet taken.
 */
#include "engine/link/ServiceCommands.h"
#include "engine/trace/TraceFileName.h"

#include <QSet>
#include <QTest>

// Registered so the calibration outcome can be a data column.
Q_DECLARE_METATYPE(service::CalibrationOutcome)

class ServiceCommandsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void theCalibrationRequestIsSohLaEtx() {
        QCOMPARE(service::calibrationRequest(), QByteArray("\x01(LA)\x03"));
    }

    // The rows show the value taken from the low four bits of the two characters after ACK: 0x33
    // 0x3C gives 3 and 12, 3*16+12 = 60. 0x41 0x46 gives 1 and 6, so 22. 0xff 0xff gives 15 and
    // 15, so 255. The first byte is not checked. NAK, a lone ETX or nothing gives Refused; ACK
    // with fewer than two characters gives NoValue.
    void calibrationReplies_data() {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<service::CalibrationOutcome>("outcome");
        QTest::addColumn<int>("value");
        using enum service::CalibrationOutcome;
        QTest::newRow("0x33 0x3C is 60") << QByteArray("\x02\x06\x33\x3C\x03") << Value << 60;
        QTest::newRow("letters: 0x41 0x46 is 22")
            << QByteArray("\x02\x06\x41\x46\x03") << Value << 22;
        QTest::newRow("0x39 0x3F is 159") << QByteArray("\x02\x06\x39\x3F\x03") << Value << 159;
        QTest::newRow("largest") << QByteArray("\x02\x06\x3F\x3F\x03") << Value << 255;
        QTest::newRow("only the low bits count")
            << QByteArray("\x02\x06\xff\xff\x03") << Value << 255;
        QTest::newRow("start character not looked at")
            << QByteArray("x\x06\x30\x31\x03") << Value << 1;
        QTest::newRow("NAK") << QByteArray("\x02\x15\x03") << Refused << 0;
        QTest::newRow("only ETX") << QByteArray("\x03") << Refused << 0;
        QTest::newRow("empty") << QByteArray() << Refused << 0;
        QTest::newRow("ACK and one nibble") << QByteArray("\x02\x06\x33\x03") << NoValue << 0;
        QTest::newRow("ACK alone") << QByteArray("\x02\x06\x03") << NoValue << 0;
    }
    void calibrationReplies() {
        QFETCH(QByteArray, reply);
        QFETCH(service::CalibrationOutcome, outcome);
        QFETCH(int, value);
        const service::CalibrationResult result = service::evaluateCalibration(reply);
        QCOMPARE(result.outcome, outcome);
        // The value column matters only for Value; the other rows carry 0 as filler.
        if (outcome == service::CalibrationOutcome::Value)
            QCOMPARE(result.value, value);
    }

    void theRegistrationCommandCarriesThePin() {
        // The PIN sits between SOAC and ",1", with no CR added; an empty PIN leaves "SOAC,1".
        QCOMPARE(service::registrationCommand("1234"), QByteArray("AT ^ SOAC1234,1"));
        QCOMPARE(service::registrationCommand(""), QByteArray("AT ^ SOAC,1"));
    }

    // maskedRegistration turns each PIN digit into one star, keeping its length, but only within a
    // registration. The same digits in other text, or a different PIN, stay as they are.
    void thePinIsMasked_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("pin");
        QTest::addColumn<QByteArray>("shown");
        QTest::newRow("the command") << QByteArray("AT ^ SOAC1234,1\r") << QByteArray("1234")
                                     << QByteArray("AT ^ SOAC****,1\r");
        QTest::newRow("the echo with the answer")
            << QByteArray("AT ^ SOAC00007777,1\rOK\r") << QByteArray("00007777")
            << QByteArray("AT ^ SOAC********,1\rOK\r");
        QTest::newRow("the same digits elsewhere stay")
            << QByteArray("TRC 1234 RSSI -60\r") << QByteArray("1234")
            << QByteArray("TRC 1234 RSSI -60\r");
        // Both registrations in one line are masked, not just the first.
        QTest::newRow("twice in one line")
            << QByteArray("AT ^ SOAC12,1 AT ^ SOAC12,1") << QByteArray("12")
            << QByteArray("AT ^ SOAC**,1 AT ^ SOAC**,1");
        QTest::newRow("empty PIN: nothing to hide")
            << QByteArray("AT ^ SOAC,1\r") << QByteArray() << QByteArray("AT ^ SOAC,1\r");
        QTest::newRow("another PIN is not this one")
            << QByteArray("AT ^ SOAC9999,1\r") << QByteArray("1234")
            << QByteArray("AT ^ SOAC9999,1\r");
    }
    void thePinIsMasked() {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, pin);
        QFETCH(QByteArray, shown);
        QCOMPARE(service::maskedRegistration(bytes, pin), shown);
    }

    // What the record keeps of a registration: not even the PIN's length.
    void aKeptRegistrationHasOneStarForThePin_data() {
        // Whatever stands between SOAC and ",1" becomes a single star: a PIN, an earlier mask, or
        // nothing at all. Without the ",1" end, or in another frame, the bytes come back
        // unchanged.
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<QByteArray>("kept");
        QTest::newRow("the PIN") << QByteArray("AT ^ SOAC12345,1\r")
                                 << QByteArray("AT ^ SOAC*,1\r");
        QTest::newRow("its mask") << QByteArray("AT ^ SOAC*****,1\r")
                                  << QByteArray("AT ^ SOAC*,1\r");
        QTest::newRow("no PIN") << QByteArray("AT ^ SOAC,1\r") << QByteArray("AT ^ SOAC*,1\r");
        QTest::newRow("no end: as it is")
            << QByteArray("AT ^ SOAC1234\r") << QByteArray("AT ^ SOAC1234\r");
        QTest::newRow("another frame: as it is")
            << QByteArray("\x02S\x03,1") << QByteArray("\x02S\x03,1");
    }
    void aKeptRegistrationHasOneStarForThePin() {
        QFETCH(QByteArray, frame);
        QFETCH(QByteArray, kept);
        QCOMPARE(service::registrationWithoutPin(frame), kept);
        // isRegistration is expected to be true exactly for frames containing "SOAC".
        QCOMPARE(service::isRegistration(frame), frame.contains("SOAC"));
    }

    // What leaves a registration run shows no digit of the PIN, however the
    // echo came back.
    void thePinIsHiddenInWhateverCameBack_data() {
        // Unlike maskedRegistration, pinHidden hides the PIN's digits wherever they appear. That
        // includes a PIN the timer cut short (AT ^ SOAC47 gives two stars) and a PIN split by a
        // line end, whose bytes are kept.
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("pin");
        QTest::addColumn<QByteArray>("shown");
        // Wraps QTest::newRow so each row reads as one call with C strings.
        const auto row = [](const char* name, const QByteArray& bytes, const QByteArray& pin,
                            const QByteArray& shown) {
            QTest::newRow(name) << bytes << pin << shown;
        };
        row("the echo as it should be", "AT ^ SOAC4711,1\rOK\r", "4711", "AT ^ SOAC****,1\rOK\r");
        row("line feeds only", "AT ^ SOAC4711,1\nOK\n", "4711", "AT ^ SOAC****,1\nOK\n");
        row("spaced otherwise", "AT^SOAC4711,1\r", "4711", "AT^SOAC****,1\r");
        row("cut short by the timer", "AT ^ SOAC47", "4711", "AT ^ SOAC**");
        row("a line end within the PIN", "AT ^ SOAC47\r\n11,1\r", "4711", "AT ^ SOAC**\r\n**,1\r");
        row("without the comma", "AT ^ SOAC4711\rOK\r", "4711", "AT ^ SOAC****\rOK\r");
        row("the PIN anywhere else", "ECHO 4711 4711", "4711", "ECHO **** ****");
        row("empty PIN: nothing to hide", "AT ^ SOAC,1\r", "", "AT ^ SOAC,1\r");
    }
    void thePinIsHiddenInWhateverCameBack() {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, pin);
        QFETCH(QByteArray, shown);
        QCOMPARE(service::pinHidden(bytes, pin), shown);
    }

    // unusedName asks the exists callback about each candidate. A free name comes back unchanged;
    // with the name and its _2 form taken, _3 is expected.
    void aTakenTraceFileNameGetsASuffix() {
        QSet<QString> taken;
        const auto exists = [&taken](const QString& name) { return taken.contains(name); };
        QCOMPARE(tracefile::unusedName(QStringLiteral("dect_x_5"), exists),
                 QStringLiteral("dect_x_5"));
        taken = {QStringLiteral("dect_x_5"), QStringLiteral("dect_x_5_2")};
        QCOMPARE(tracefile::unusedName(QStringLiteral("dect_x_5"), exists),
                 QStringLiteral("dect_x_5_3"));
    }
};

QTEST_MAIN(ServiceCommandsTest)
#include "tst_servicecommands.moc"
