/*
 * Builds the "P:" record that writes a parameter set to the handset and takes apart the text of
 * its reply to "P?". encodeRecord first runs the entries through corrected(), so every fixed-width
 * number has the width decodeReply reads back by position. decodeReply gives optional fields, and
 * applyTo lays only the present ones over a ParameterEntries. checkIdentityReply chains
 * wire::judgeIdentityReply, decodeReply and applyTo into one set whose snr is the identity.
 * differences compares such a set with the corrected one that was sent, and the validators keep
 * commas and control characters out of the texts sent.
 */
#include "engine/params/ParameterRecord.h"

#include "engine/link/SentFrames.h"
#include "engine/link/Wire.h"
#include "engine/platform/Numeric.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

namespace params {
namespace {

// Goes out right after the switch byte; decodeReply steps over both together.
constexpr char kReservedByte = char(0x80);

// The pattern's length is the field's width on the wire: "00" for the 2-character fields and "000"
// for tlage and truhe, matching take(2) and take(3) in decodeReply.
struct NumericField {
    int minimum;
    int maximum;
    const char16_t* pattern;
};

constexpr NumericField kScanRate{5, 99, u"00"};
constexpr NumericField kRearmMinutes{1, 30, u"00"};
constexpr NumericField kFieldStrength{5, 80, u"00"};
constexpr NumericField kAlarmDelay{15, 900, u"000"};

// A text that is not numeric becomes the minimum; otherwise it is rounded, then clamped. For
// kAlarmDelay, "abc" gives 15, "1000" gives 900 and "14.6" rounds to 15.
QString correctedText(const QString& text, const NumericField& field) {
    const double number =
        numeric::isNumeric(text) ? std::round(numeric::value(text)) : double(field.minimum);
    const double inRange = std::clamp(number, double(field.minimum), double(field.maximum));
    return numeric::format(inRange, QString::fromUtf16(field.pattern));
}

} // namespace

// snr, anr1, anr2 and the four switches pass through untouched.
ParameterEntries corrected(ParameterEntries entries) {
    entries.abt2 = correctedText(entries.abt2, kScanRate);
    entries.abt3 = correctedText(entries.abt3, kScanRate);
    entries.tsna = correctedText(entries.tsna, kRearmMinutes);
    entries.feld = correctedText(entries.feld, kFieldStrength);
    entries.tlage = correctedText(entries.tlage, kAlarmDelay);
    entries.truhe = correctedText(entries.truhe, kAlarmDelay);
    return entries;
}

// Bit 0x80 is set whatever the switches are, and switchesFromByte ignores it. For example, alarm
// and ruhe on with lage and rscan off give 0x80 | 0x01 | 0x04 = 0x85.
quint8 switchByte(const ParameterEntries& entries) {
    quint8 byte = 0x80;
    if (entries.alarm)
        byte |= 0x01;
    if (entries.lage)
        byte |= 0x02;
    if (entries.ruhe)
        byte |= 0x04;
    if (entries.rscan)
        byte |= 0x08;
    return byte;
}

QByteArray encodeRecord(const ParameterEntries& entries) {
    const ParameterEntries e = corrected(entries);
    QByteArray record;
    record += wire::STX;
    record += sentframes::kParameterHead;
    record += e.snr.toLatin1() + ',' + e.anr1.toLatin1() + ',' + e.anr2.toLatin1() + ',';
    // Two reserved characters; decodeReply skips them by adding 2 after the second comma.
    record += "00";
    record += e.abt2.toLatin1() + e.abt3.toLatin1() + e.tsna.toLatin1();
    // Exactly one byte, so the fixed-width fields after it keep their offsets.
    record += char(switchByte(e));
    record += kReservedByte;
    record += e.feld.toLatin1() + e.tlage.toLatin1() + e.truhe.toLatin1();
    record += wire::ETX;
    return record;
}

// Values go in the member order of Switches: alarm, lage, ruhe, rscan.
Switches switchesFromByte(quint8 byte) {
    return {(byte & 0x01) != 0, (byte & 0x02) != 0, (byte & 0x04) != 0, (byte & 0x08) != 0};
}

// snr is never touched, because the reply text carries no snr; it comes from the identity.
void DecodedParameters::applyTo(ParameterEntries& entries) const {
    const auto apply = [](const std::optional<QString>& field, QString& entry) {
        if (field)
            entry = *field;
    };
    apply(anr1, entries.anr1);
    apply(anr2, entries.anr2);
    apply(abt2, entries.abt2);
    apply(abt3, entries.abt3);
    apply(tsna, entries.tsna);
    apply(feld, entries.feld);
    apply(tlage, entries.tlage);
    apply(truhe, entries.truhe);
    if (switches) {
        entries.alarm = switches->alarm;
        entries.lage = switches->lage;
        entries.ruhe = switches->ruhe;
        entries.rscan = switches->rscan;
    }
}

// The reply text starts with anr1, not snr. Without a first comma nothing is located and every
// field stays absent; without a second one only anr1 is set.
DecodedParameters decodeReply(const QByteArray& text) {
    DecodedParameters decoded;
    const qsizetype firstComma = text.indexOf(',');
    if (firstComma < 0)
        return decoded;
    decoded.anr1 = QString::fromLatin1(text.left(firstComma));
    const qsizetype secondComma = text.indexOf(',', firstComma + 1);
    if (secondComma < 0)
        return decoded;
    decoded.anr2 = QString::fromLatin1(text.mid(firstComma + 1, secondComma - firstComma - 1));

    qsizetype position = secondComma + 1 + 2; // the two reserved characters
    // position moves on even when the field is absent, so later fields keep their offsets. A field
    // that starts inside the text but runs past its end gets the shorter rest from mid().
    const auto take = [&](qsizetype width) -> std::optional<QString> {
        const qsizetype start = position;
        position += width;
        if (start >= text.size())
            return std::nullopt;
        return QString::fromLatin1(text.mid(start, width));
    };
    decoded.abt2 = take(2);
    decoded.abt3 = take(2);
    decoded.tsna = take(2);
    // The switch byte is read only when the text reaches it; otherwise switches stays absent.
    if (position < text.size())
        decoded.switches = switchesFromByte(quint8(text.at(position)));
    position += 2; // the switch byte and the reserved byte
    decoded.feld = take(2);
    decoded.tlage = take(3);
    decoded.truhe = take(3);
    return decoded;
}

// Code points 32 to 255 except ','. An empty number passes.
bool callNumberValid(const QString& callNumber) {
    return std::all_of(callNumber.cbegin(), callNumber.cend(), [](QChar c) {
        return c.unicode() >= 32 && c.unicode() <= 255 && c != u',';
    });
}

QString callNumberRefusal(const QList<QString>& callNumbers) {
    if (std::all_of(callNumbers.cbegin(), callNumbers.cend(), callNumberValid))
        return QString();
    // A "," would be read back as a field separator and shift every later field.
    if (std::any_of(callNumbers.cbegin(), callNumbers.cend(),
                    [](const QString& number) { return number.contains(u','); }))
        return QStringLiteral("Rufnummer ungültig (kein Komma erlaubt)");
    // Reached only when no number contains ',', so a comma is always the reason named first.
    return QStringLiteral("Rufnummer ungültig (unzulässiges Zeichen)");
}

// Only ASCII digits, so signs, blanks and fractions are refused before formatSerialNumber sees
// them.
bool serialNumberValid(const QString& serialNumber) {
    return !serialNumber.isEmpty() && serialNumber.size() <= 6 &&
           std::all_of(serialNumber.cbegin(), serialNumber.cend(),
                       [](QChar c) { return c >= u'0' && c <= u'9'; });
}

QString formatSerialNumber(const QString& serialNumber) {
    return numeric::format(numeric::value(serialNumber), QStringLiteral("000000"));
}

QString composeIdentity(const QString& model, const QString& option, const QString& serialNumber) {
    return model + option + formatSerialNumber(serialNumber);
}

// A problem passes through unchanged. Otherwise the entries start from their defaults, with all
// switches on and texts empty, and only the fields the reply carries replace them.
std::variant<CheckedReply, ReplyProblem> checkIdentityReply(const QByteArray& reply) {
    std::variant<wire::IdentityReply, ReplyProblem> judged = wire::judgeIdentityReply(reply);
    if (auto* problem = std::get_if<ReplyProblem>(&judged))
        return std::move(*problem);
    CheckedReply checked;
    checked.identity = std::get<wire::IdentityReply>(std::move(judged));
    checked.entries.snr = checked.identity.identity;
    decodeReply(checked.identity.paramReplyText).applyTo(checked.entries);
    return checked;
}

QList<Difference> differences(const ParameterEntries& expected, const ParameterEntries& found) {
    // Only the expected side is corrected; found is compared exactly as the handset reported it.
    const ParameterEntries sent = corrected(expected);
    const auto onOff = [](bool on) { return on ? QStringLiteral("Ein") : QStringLiteral("Aus"); };
    const QList<Difference> candidates = {
        {QStringLiteral("Kennung"), sent.snr, found.snr},
        {QStringLiteral("anr1"), sent.anr1, found.anr1},
        {QStringLiteral("anr2"), sent.anr2, found.anr2},
        {QStringLiteral("abt2"), sent.abt2, found.abt2},
        {QStringLiteral("abt3"), sent.abt3, found.abt3},
        {QStringLiteral("tsna"), sent.tsna, found.tsna},
        {QStringLiteral("feld"), sent.feld, found.feld},
        {QStringLiteral("tlage"), sent.tlage, found.tlage},
        {QStringLiteral("truhe"), sent.truhe, found.truhe},
        {QStringLiteral("o_alarm"), onOff(sent.alarm), onOff(found.alarm)},
        {QStringLiteral("o_lage"), onOff(sent.lage), onOff(found.lage)},
        {QStringLiteral("o_ruhe"), onOff(sent.ruhe), onOff(found.ruhe)},
        {QStringLiteral("o_rscan"), onOff(sent.rscan), onOff(found.rscan)},
    };
    QList<Difference> differing;
    for (const Difference& candidate : candidates) {
        // With no identity entered, "Kennung" is never reported, even though found.snr differs
        // from the empty text.
        const bool identityUnknown =
            candidate.key == QLatin1String("Kennung") && sent.snr.isEmpty();
        if (!identityUnknown && candidate.expected != candidate.found)
            differing.append(candidate);
    }
    return differing;
}

// "M" gives 1; "X" or an empty text gives 2, the index of "D".
int optionIndex(const QString& option) {
    static const QStringList options = {QStringLiteral("B"), QStringLiteral("M"),
                                        QStringLiteral("D")};
    const qsizetype index = options.indexOf(option);
    return int(index < 0 ? options.size() - 1 : index);
}

// The total counts both directions. For a record of 30 bytes without read-back, the result is
// request + 28 (identity exchange) + 30 + 3.
qsizetype writeBytesOnTheLine(const ParameterEntries& entries, bool readBack) {
    const QByteArray request = sentframes::identityRequest();
    const QByteArray record = encodeRecord(entries);
    // The reply carries the identity and the same fields as the record.
    const qsizetype reply = record.size() - 2;
    const qsizetype acknowledgement = 3;
    const qsizetype identity = request.size() + reply;
    return identity + record.size() + acknowledgement + (readBack ? identity : 0);
}

} // namespace params
