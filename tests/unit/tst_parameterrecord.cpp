/*
 * Tests the parameter record and the identity reply: correcting number entries into range,
 * encoding entries into a framed record, the switch byte, decoding a reply's parameter text back
 * into fields, splitting an identity reply, and checking serial and call numbers. The example
 * entries and their expected parameter bytes are shared by the encoding and decoding tests, so a
 * round trip ties both directions together. Decoding yields optional fields so that cut-short
 * replies leave absent fields untouched when applied to existing entries.
 */
#include "engine/params/ParameterRecord.h"

#include <QTest>

using params::ParameterEntries;
using namespace Qt::StringLiterals;

namespace {

// Worked example: alarm key and position alarm on, rest alarm and radio scan
// off; tsna, feld, tlage and truhe need correcting.
ParameterEntries exampleEntries() {
    ParameterEntries entries;
    entries.snr = QStringLiteral("KRN11D000123");
    entries.anr1 = QStringLiteral("123");
    entries.anr2 = QStringLiteral("0");
    entries.abt2 = QStringLiteral("10");
    entries.abt3 = QStringLiteral("30");
    entries.tsna = QStringLiteral("5");
    entries.feld = QStringLiteral("3");
    entries.tlage = QStringLiteral("60");
    entries.truhe = QStringLiteral("950");
    entries.alarm = true;
    entries.lage = true;
    entries.ruhe = false;
    entries.rscan = false;
    return entries;
}

// The parameter text of the example as it follows the first comma of a record: two reserved
// characters, abt2, abt3 and tsna with two digits each, the switch byte 0x83, one more byte, then
// feld with two digits and tlage and truhe with three each.
const QByteArray kExampleParameters("123,0,0010300"
                                    "5\x83\x80"
                                    "05060900");

// Maps a column name to the entry it selects; any name not listed selects truhe.
QString ParameterEntries::*numericField(const QString& name) {
    if (name == u"abt2")
        return &ParameterEntries::abt2;
    if (name == u"abt3")
        return &ParameterEntries::abt3;
    if (name == u"tsna")
        return &ParameterEntries::tsna;
    if (name == u"feld")
        return &ParameterEntries::feld;
    if (name == u"tlage")
        return &ParameterEntries::tlage;
    return &ParameterEntries::truhe;
}

// Absent fields are written as this marker in the expectation tables.
const QString kAbsent = QStringLiteral("<absent>");

// Lists the eight decoded texts in the order anr1 to truhe, writing absent ones as kAbsent so a
// whole list can be compared at once.
QStringList fieldTexts(const params::DecodedParameters& decoded) {
    QStringList texts;
    for (const auto& field : {decoded.anr1, decoded.anr2, decoded.abt2, decoded.abt3, decoded.tsna,
                              decoded.feld, decoded.tlage, decoded.truhe})
        texts.append(field.value_or(kAbsent));
    return texts;
}

} // namespace

class ParameterRecordTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void correction_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("sent");
        // Each row is named after the field and the entry, e.g. "abt2 7.5".
        const auto row = [](const char* field, const char* entry, const char* sent) {
            QTest::addRow("%s %s", field, entry)
                << QString::fromLatin1(field) << QString::fromLatin1(entry)
                << QString::fromLatin1(sent);
        };
        // Scan rates stay within 5 to 99 as two digits; texts that are not numbers give 05,
        // fractions round half up ("7.5" gives 08, "4.4" rounds to 4 and is raised to 05) and
        // exponent notation is read, so "1e3" is clamped to 99.
        for (const char* scanRate : {"abt2", "abt3"}) {
            row(scanRate, "3", "05");
            row(scanRate, "", "05");
            row(scanRate, "x", "05");
            row(scanRate, "5", "05");
            row(scanRate, "7", "07");
            row(scanRate, "99", "99");
            row(scanRate, "-7", "05");
            row(scanRate, "7.5", "08");
            row(scanRate, "4.4", "05");
            row(scanRate, "100", "99");
            row(scanRate, "1e3", "99");
        }
        // tsna stays within 1 to 30 as two digits, "29.6" rounds to 30 and "1e1" reads as 10.
        row("tsna", "0", "01");
        row("tsna", "1", "01");
        row("tsna", "5", "05");
        row("tsna", "30", "30");
        row("tsna", "31", "30");
        row("tsna", "x", "01");
        row("tsna", "", "01");
        row("tsna", "-5", "01");
        row("tsna", "0.4", "01");
        row("tsna", "29.6", "30");
        row("tsna", "1e1", "10");
        // feld stays within 5 to 80; blanks around the number are ignored.
        row("feld", "4", "05");
        row("feld", "5", "05");
        row("feld", "80", "80");
        row("feld", "81", "80");
        row("feld", "", "05");
        row("feld", "-1", "05");
        row("feld", " 42 ", "42");
        // The delays stay within 15 to 900 as three digits; "99.5" rounds up to 100 and "9e9" is
        // clamped to 900.
        for (const char* delay : {"tlage", "truhe"}) {
            row(delay, "14", "015");
            row(delay, "15", "015");
            row(delay, "60", "060");
            row(delay, "900", "900");
            row(delay, "901", "900");
            row(delay, "x", "015");
            row(delay, "-15", "015");
            row(delay, "99.5", "100");
            row(delay, "9e9", "900");
        }
    }
    void correction() {
        QFETCH(QString, field);
        QFETCH(QString, entry);
        QFETCH(QString, sent);
        ParameterEntries entries = exampleEntries();
        entries.*numericField(field) = entry;
        const ParameterEntries result = params::corrected(entries);
        QCOMPARE(result.*numericField(field), sent);
        // Correcting an already corrected entry must change nothing.
        QCOMPARE(params::corrected(result), result);
    }

    void workedExampleRecordIs41Bytes() {
        const ParameterEntries entries = params::corrected(exampleEntries());
        QCOMPARE(entries.abt2, QStringLiteral("10"));
        QCOMPARE(entries.abt3, QStringLiteral("30"));
        QCOMPARE(entries.tsna, QStringLiteral("05"));
        QCOMPARE(entries.feld, QStringLiteral("05"));
        QCOMPARE(entries.tlage, QStringLiteral("060"));
        QCOMPARE(entries.truhe, QStringLiteral("900"));
        const QByteArray record = params::encodeRecord(entries);
        // The record frames the serial after "P:" and the two call numbers in commas; the bytes
        // count 22 up to the third comma plus 19 for the parameter bytes and the end byte, 41 in
        // all.
        QCOMPARE(
            record,
            QByteArray(
                "\x02P:KRN11D000123,123,0,"
                "\x30\x30\x31\x30\x33\x30\x30\x35\x83\x80\x30\x35\x30\x36\x30\x39\x30\x30\x03"));
        QCOMPARE(record.size(), 41);
    }

    // Encoding applies the correction itself, so callers need not correct first.
    void encodingCorrectsUncorrectedEntries() {
        QCOMPARE(params::encodeRecord(exampleEntries()),
                 params::encodeRecord(params::corrected(exampleEntries())));
    }

    void emptyCallNumbersGiveThreeCommasInARow() {
        ParameterEntries entries = exampleEntries();
        entries.anr1.clear();
        entries.anr2.clear();
        // After the serial's comma, the empty anr1 and anr2 each add only their comma.
        QVERIFY(params::encodeRecord(entries).startsWith("\x02P:KRN11D000123,,,00"));
    }

    void switchByte_data() {
        QTest::addColumn<bool>("alarm");
        QTest::addColumn<bool>("lage");
        QTest::addColumn<bool>("ruhe");
        QTest::addColumn<bool>("rscan");
        QTest::addColumn<int>("byte");
        // Bits follow from the rows: alarm 0x01, lage 0x02, ruhe 0x04 and rscan 0x08, on top of
        // 0x80 which is always set; e.g. alarm and ruhe give 0x80 + 0x01 + 0x04 = 0x85.
        QTest::newRow("all on") << true << true << true << true << 0x8F;
        QTest::newRow("all off") << false << false << false << false << 0x80;
        QTest::newRow("radio scan only") << false << false << false << true << 0x88;
        QTest::newRow("alarm key and position alarm") << true << true << false << false << 0x83;
        QTest::newRow("alarm key and rest alarm") << true << false << true << false << 0x85;
    }
    void switchByte() {
        QFETCH(bool, alarm);
        QFETCH(bool, lage);
        QFETCH(bool, ruhe);
        QFETCH(bool, rscan);
        QFETCH(int, byte);
        ParameterEntries entries;
        entries.alarm = alarm;
        entries.lage = lage;
        entries.ruhe = ruhe;
        entries.rscan = rscan;
        QCOMPARE(int(params::switchByte(entries)), byte);
        QCOMPARE(params::switchesFromByte(quint8(byte)),
                 (params::Switches{alarm, lage, ruhe, rscan}));
    }

    // Only the low four bits are read back: 0xF0 gives all off and 0x7F all on.
    void switchesIgnoreHighBits_data() {
        QTest::addColumn<int>("byte");
        QTest::addColumn<bool>("allOn");
        QTest::newRow("low bits only") << 0x0F << true;
        QTest::newRow("high bits only") << 0xF0 << false;
        QTest::newRow("0x7F") << 0x7F << true;
    }
    void switchesIgnoreHighBits() {
        QFETCH(int, byte);
        QFETCH(bool, allOn);
        QCOMPARE(params::switchesFromByte(quint8(byte)),
                 (params::Switches{allOn, allOn, allOn, allOn}));
    }

    void decodesTheWorkedExample() {
        const params::DecodedParameters decoded = params::decodeReply(kExampleParameters);
        QCOMPARE(fieldTexts(decoded),
                 (QStringList{QStringLiteral("123"), QStringLiteral("0"), QStringLiteral("10"),
                              QStringLiteral("30"), QStringLiteral("05"), QStringLiteral("05"),
                              QStringLiteral("060"), QStringLiteral("900")}));
        QCOMPARE(decoded.switches, (params::Switches{true, true, false, false}));
    }

    // Decoding keeps the received text "03" although it is below the scan rate's range; correction
    // happens only on the way out.
    void receivedTextsAreNotCorrected() {
        QByteArray reply = kExampleParameters;
        reply.replace(8, 2, "03");
        QCOMPARE(params::decodeReply(reply).abt2, QStringLiteral("03"));
    }

    void decodeRoundTripsTheRecord() {
        ParameterEntries entries = params::corrected(exampleEntries());
        entries.ruhe = true;
        entries.anr1 = QStringLiteral("0049891234");
        const QByteArray record = params::encodeRecord(entries);
        // Strips everything up to the comma after the serial and the end byte, leaving the
        // parameter text that decodeReply expects.
        const QByteArray parameters = record.mid(record.indexOf(',') + 1).chopped(1);
        ParameterEntries decoded;
        decoded.snr = entries.snr;
        params::decodeReply(parameters).applyTo(decoded);
        QCOMPARE(decoded, entries);
    }

    void decodingShortOrUnsplittableReplies_data() {
        QTest::addColumn<QByteArray>("parameters");
        QTest::addColumn<QStringList>("fields");
        QTest::addColumn<bool>("hasSwitchByte");
        const QString a = kAbsent;
        // Fields are taken in order and as far as the bytes reach; a field cut short keeps the
        // digits present, as "001" gives abt2 "1", and without two commas no field is read at all.
        QTest::newRow("empty") << QByteArray() << QStringList(8, a) << false;
        QTest::newRow("no comma at all") << QByteArray("1230010300") << QStringList(8, a) << false;
        QTest::newRow("no second comma")
            << QByteArray("123,00103005") << QStringList{u"123"_s, a, a, a, a, a, a, a} << false;
        QTest::newRow("ends after the call numbers")
            << QByteArray("123,0,") << QStringList{u"123"_s, u"0"_s, a, a, a, a, a, a} << false;
        QTest::newRow("ends inside the reserved characters")
            << QByteArray("123,0,0") << QStringList{u"123"_s, u"0"_s, a, a, a, a, a, a} << false;
        QTest::newRow("abt2 cut short")
            << QByteArray("123,0,001") << QStringList{u"123"_s, u"0"_s, u"1"_s, a, a, a, a, a}
            << false;
        QTest::newRow("ends before the switch byte")
            << QByteArray("123,0,00103005")
            << QStringList{u"123"_s, u"0"_s, u"10"_s, u"30"_s, u"05"_s, a, a, a} << false;
        // The switch byte counts as present as soon as its byte is there, even with nothing after
        // it.
        QTest::newRow("ends after the switch byte")
            << QByteArray("123,0,00103005\x83")
            << QStringList{u"123"_s, u"0"_s, u"10"_s, u"30"_s, u"05"_s, a, a, a} << true;
        QTest::newRow("tlage cut short")
            << QByteArray("123,0,00103005\x83\x80"
                          "0506")
            << QStringList{u"123"_s, u"0"_s, u"10"_s, u"30"_s, u"05"_s, u"05"_s, u"06"_s, a}
            << true;
        QTest::newRow("empty call numbers")
            << QByteArray(",,00103005\x83\x80"
                          "05060900")
            << QStringList{u""_s, u""_s, u"10"_s, u"30"_s, u"05"_s, u"05"_s, u"060"_s, u"900"_s}
            << true;
    }
    void decodingShortOrUnsplittableReplies() {
        QFETCH(QByteArray, parameters);
        QFETCH(QStringList, fields);
        QFETCH(bool, hasSwitchByte);
        const params::DecodedParameters decoded = params::decodeReply(parameters);
        QCOMPARE(fieldTexts(decoded), fields);
        QCOMPARE(decoded.switches.has_value(), hasSwitchByte);
    }

    void absentFieldsLeaveTheEntries() {
        ParameterEntries entries = exampleEntries();
        entries.rscan = true;
        // "77,8" yields only anr1, so every other entry, including the earlier rscan change, is
        // left as it was.
        params::decodeReply("77,8").applyTo(entries);
        ParameterEntries expected = exampleEntries();
        expected.rscan = true;
        expected.anr1 = QStringLiteral("77");
        QCOMPARE(entries, expected);
    }

    // The reply is a framed identity, a comma, and the parameter text; the option is the sixth
    // character of the identity and the serial number its last six.
    void splitsTheIdentityReply() {
        const auto split =
            wire::splitIdentityReply("\x02KRN11D004711," + kExampleParameters + "\x03");
        QVERIFY(split);
        QCOMPARE(split->identity, QStringLiteral("KRN11D004711"));
        QCOMPARE(split->option, QStringLiteral("D"));
        QCOMPARE(split->serialNumber, QStringLiteral("004711"));
        QCOMPARE(split->paramReplyText, kExampleParameters);
    }

    void identitySplitEdgeCases_data() {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("identity");
        QTest::addColumn<QString>("option");
        QTest::addColumn<QString>("serialNumber");
        QTest::addColumn<QByteArray>("parameters");
        // The first byte is skipped as the frame start whatever it is, so a leading comma is not
        // taken as the separator; a trailing end byte is dropped when present.
        QTest::newRow("comma as first character is not the separator")
            << QByteArray(",KRN11B000001,x\x03") << QStringLiteral("KRN11B000001")
            << QStringLiteral("B") << QStringLiteral("000001") << QByteArray("x");
        // An identity shorter than the full form gives no option, and its serial number is the
        // whole identity.
        QTest::newRow("short identity") << QByteArray("\x02KRN,abc\x03") << QStringLiteral("KRN")
                                        << QString() << QStringLiteral("KRN") << QByteArray("abc");
        QTest::newRow("comma right before the end")
            << QByteArray("\x02KRN11M000042,\x03") << QStringLiteral("KRN11M000042")
            << QStringLiteral("M") << QStringLiteral("000042") << QByteArray();
        QTest::newRow("comma as last character")
            << QByteArray("\x02KRN11M000042,") << QStringLiteral("KRN11M000042")
            << QStringLiteral("M") << QStringLiteral("000042") << QByteArray();
    }
    void identitySplitEdgeCases() {
        QFETCH(QByteArray, reply);
        QFETCH(QString, identity);
        QFETCH(QString, option);
        QFETCH(QString, serialNumber);
        QFETCH(QByteArray, parameters);
        const auto split = wire::splitIdentityReply(reply);
        QVERIFY(split);
        QCOMPARE(split->identity, identity);
        QCOMPARE(split->option, option);
        QCOMPARE(split->serialNumber, serialNumber);
        QCOMPARE(split->paramReplyText, parameters);
    }

    void replyWithoutCommaCannotBeSplit() {
        QVERIFY(!wire::splitIdentityReply("\x02KRN11D004711\x03"));
        // After the first byte is skipped, no comma is left to split at.
        QVERIFY(!wire::splitIdentityReply(","));
        QVERIFY(!wire::splitIdentityReply(QByteArray()));
    }

    void optionIndex_data() {
        QTest::addColumn<QString>("option");
        QTest::addColumn<int>("index");
        QTest::newRow("B") << QStringLiteral("B") << 0;
        QTest::newRow("M") << QStringLiteral("M") << 1;
        QTest::newRow("D") << QStringLiteral("D") << 2;
        // Any option other than B or M maps to index 2, the same as D.
        QTest::newRow("unknown letter ends on D") << QStringLiteral("X") << 2;
        QTest::newRow("none ends on D") << QString() << 2;
    }
    void optionIndex() {
        QFETCH(QString, option);
        QFETCH(int, index);
        QCOMPARE(params::optionIndex(option), index);
    }

    void composesTheIdentity() {
        // Serial numbers are padded with leading zeros to six digits, so a five-character prefix
        // and one option letter give a twelve-character identity.
        QCOMPARE(params::formatSerialNumber(QStringLiteral("123")), QStringLiteral("000123"));
        QCOMPARE(params::composeIdentity(QStringLiteral("KRN11"), QStringLiteral("B"),
                                         QStringLiteral("123")),
                 QStringLiteral("KRN11B000123"));
        QCOMPARE(params::composeIdentity(QStringLiteral("KRN11"), QStringLiteral("M"),
                                         QStringLiteral("004711")),
                 QStringLiteral("KRN11M004711"));
    }

    void serialNumberValid_data() {
        QTest::addColumn<QString>("serialNumber");
        QTest::addColumn<bool>("valid");
        QTest::newRow("three digits") << QStringLiteral("123") << true;
        QTest::newRow("six digits with zeros") << QStringLiteral("000123") << true;
        QTest::newRow("one digit") << QStringLiteral("0") << true;
        QTest::newRow("seven digits") << QStringLiteral("1234567") << false;
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("letters") << QStringLiteral("12a") << false;
        QTest::newRow("sign") << QStringLiteral("-1") << false;
        QTest::newRow("fraction") << QStringLiteral("1.5") << false;
        QTest::newRow("exponent") << QStringLiteral("1e3") << false;
        QTest::newRow("blank") << QStringLiteral(" 12") << false;
        // Only one to six ASCII digits are valid; digits from other scripts, blanks, signs and
        // number notations are refused.
        QTest::newRow("arabic-indic digits") << QStringLiteral("\u0661\u0662") << false;
    }
    void serialNumberValid() {
        QFETCH(QString, serialNumber);
        QFETCH(bool, valid);
        QCOMPARE(params::serialNumberValid(serialNumber), valid);
        // Every valid serial number must pad to a twelve-character identity.
        if (valid)
            QCOMPARE(
                params::composeIdentity(QStringLiteral("KRN11"), QStringLiteral("D"), serialNumber)
                    .size(),
                12);
    }

    void callNumberValid_data() {
        QTest::addColumn<QString>("callNumber");
        QTest::addColumn<bool>("valid");
        QTest::newRow("digits") << QStringLiteral("0049891234") << true;
        QTest::newRow("empty") << QString() << true;
        QTest::newRow("blanks and plus") << QStringLiteral("+49 89 1234") << true;
        // Call numbers may be empty or hold any Latin-1 character except a comma or a control
        // character.
        QTest::newRow("Latin-1 letter") << QStringLiteral("\u00e4") << true;
        QTest::newRow("comma") << QStringLiteral("12,3") << false;
        QTest::newRow("outside Latin-1") << QStringLiteral("12\u20ac") << false;
        QTest::newRow("control character") << QStringLiteral("12\u0003") << false;
    }
    void callNumberValid() {
        QFETCH(QString, callNumber);
        QFETCH(bool, valid);
        QCOMPARE(params::callNumberValid(callNumber), valid);
    }
};

QTEST_GUILESS_MAIN(ParameterRecordTest)
#include "tst_parameterrecord.moc"
