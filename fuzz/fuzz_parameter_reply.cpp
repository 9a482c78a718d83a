// Arbitrary bytes as a reply to "P?": split off the identity, decode the
// parameters, correct them and build the "P:" record again; the same bytes as
// a calibration reply and as texts typed into the entries.
#include "engine/link/ServiceCommands.h"
#include "engine/link/Wire.h"
#include "engine/params/ParameterRecord.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace {

void check(bool condition) {
    if (!condition)
        __builtin_trap();
}

// Passes only at the exact width, with digits only, and inside the range; for width 2 and range 5
// to 99, "05" passes, "5" fails the width and "04" fails the range.
void checkNumericText(const QString& text, qsizetype width, int minimum, int maximum) {
    check(text.size() == width);
    check(std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c >= u'0' && c <= u'9'; }));
    const int value = text.toInt();
    check(value >= minimum && value <= maximum);
}

// Whatever the texts hold, correction must leave every numeric field at its width and in its
// range, and a second correction must change nothing.
void checkCorrected(const params::ParameterEntries& entries) {
    const params::ParameterEntries fixed = params::corrected(entries);
    checkNumericText(fixed.abt2, 2, 5, 99);
    checkNumericText(fixed.abt3, 2, 5, 99);
    checkNumericText(fixed.tsna, 2, 1, 30);
    checkNumericText(fixed.feld, 2, 5, 80);
    checkNumericText(fixed.tlage, 3, 15, 900);
    checkNumericText(fixed.truhe, 3, 15, 900);
    check(params::corrected(fixed) == fixed);
}

// Every numeric field starts at the lowest value and width that checkCorrected allows, so fields
// that the reply does not decode still hold fitting texts.
params::ParameterEntries windowDefaults() {
    params::ParameterEntries entries;
    entries.anr1 = QStringLiteral("0");
    entries.anr2 = QStringLiteral("0");
    entries.abt2 = QStringLiteral("05");
    entries.abt3 = QStringLiteral("05");
    entries.tsna = QStringLiteral("01");
    entries.feld = QStringLiteral("05");
    entries.tlage = QStringLiteral("015");
    entries.truhe = QStringLiteral("015");
    return entries;
}

// The record carries every field, so decoding its parameter part gives back
// exactly what was encoded.
void checkRecordRoundTrip(const params::ParameterEntries& fixed, const QByteArray& record) {
    // The search starts at index 3, after STX, 'P' and ':', so the first comma ends the identity;
    // after the third comma there must be exactly 18 characters and the ETX, for example "...,<18
    // characters>\x03" leaves 19.
    const qsizetype first = record.indexOf(',', 3);
    const qsizetype second = record.indexOf(',', first + 1);
    const qsizetype third = record.indexOf(',', second + 1);
    check(first > 0 && second > first && third > second);
    check(record.size() - third - 1 == 18 + 1);

    // This takes everything after the identity's comma and stops before the ETX: the length is
    // size minus (first + 1) minus 1.
    const params::DecodedParameters decoded =
        params::decodeReply(record.mid(first + 1, record.size() - first - 2));
    check(decoded.anr1 && decoded.anr2 && decoded.abt2 && decoded.abt3 && decoded.tsna &&
          decoded.feld && decoded.tlage && decoded.truhe && decoded.switches);
    params::ParameterEntries back;
    // The serial number is copied over, so any difference that check(back == fixed) finds can only
    // come from the decoded fields.
    back.snr = fixed.snr;
    decoded.applyTo(back);
    check(back == fixed);
}

void checkReply(const QByteArray& reply) {
    const auto split = wire::splitIdentityReply(reply);
    if (!split) {
        // The identity is not split off only when the reply has no comma after its first byte.
        check(reply.indexOf(',', 1) < 0);
        return;
    }
    check(!split->identity.contains(u','));
    // The serial number is the first six characters of the identity, or the whole identity if it
    // is shorter.
    check(split->serialNumber.size() == std::min<qsizetype>(6, split->identity.size()));
    check(split->option.size() <= 1);
    check(split->paramReplyText.size() < reply.size());

    const params::DecodedParameters decoded = params::decodeReply(split->paramReplyText);
    // The second call number is never decoded without the first.
    check(decoded.anr1 || !decoded.anr2);
    params::ParameterEntries entries = windowDefaults();
    entries.snr = split->identity;
    decoded.applyTo(entries);
    check(!entries.anr1.contains(u',') && !entries.anr2.contains(u','));
    checkCorrected(entries);

    const params::ParameterEntries fixed = params::corrected(entries);
    const QByteArray record = params::encodeRecord(fixed);
    // The record must be the same whether it is built from the entries or from their corrected
    // form.
    check(record == params::encodeRecord(entries));
    check(record.startsWith("\x02P:") && record.endsWith(wire::ETX));
    checkRecordRoundTrip(fixed, record);
}

void checkTypedTexts(const QByteArray& bytes) {
    // The same bytes, split at ';', give up to six typed texts that fill the numeric fields in the
    // order of the array; every text, including any beyond the sixth, also goes through the
    // identity and call number checks.
    const QStringList texts = QString::fromUtf8(bytes).split(u';');
    params::ParameterEntries entries;
    QString* const numeric[] = {&entries.abt2, &entries.abt3,  &entries.tsna,
                                &entries.feld, &entries.tlage, &entries.truhe};
    for (qsizetype i = 0; i < texts.size() && i < 6; ++i)
        *numeric[i] = texts.at(i);
    checkCorrected(entries);

    for (const QString& text : texts) {
        // A valid serial number makes a 12-character identity, for example 5 from "KRN11" plus 1
        // from "B" plus 6.
        if (params::serialNumberValid(text))
            check(params::composeIdentity(QStringLiteral("KRN11"), QStringLiteral("B"), text)
                      .size() == 12);
        if (params::callNumberValid(text))
            check(!text.contains(u',') && QString::fromLatin1(text.toLatin1()) == text);
    }
}

void checkCalibration(const QByteArray& reply) {
    const service::CalibrationResult result = service::evaluateCalibration(reply);
    // Acknowledged means the second byte is 0x06; a reply is refused exactly when it is not
    // acknowledged, gives a value only when acknowledged with at least five bytes, and the value
    // always stays within 0 to 255.
    const bool acknowledged = reply.size() >= 2 && reply.at(1) == '\x06';
    check((result.outcome == service::CalibrationOutcome::Refused) == !acknowledged);
    check((result.outcome == service::CalibrationOutcome::Value) ==
          (acknowledged && reply.size() >= 5));
    check(result.value >= 0 && result.value <= 255);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    checkReply(bytes);
    checkTypedTexts(bytes);
    checkCalibration(bytes);
    return 0;
}
