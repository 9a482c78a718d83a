/*
 * Builds the service frames and the calibration request, reads the calibration reply, and hides a
 * registration PIN in bytes that are shown or kept. evaluateCalibration reads any acknowledged
 * reply loosely, while checkCalibration demands the exact five-byte shape before handing over to
 * it. PIN hiding comes in three strengths: the PIN right after the prefix replaced, the field
 * collapsed to a single "*", or every occurrence plus each field after "SOAC" starred.
 */
#include "engine/link/ServiceCommands.h"

#include "engine/link/Wire.h"

namespace service {
namespace {

constexpr QByteArrayView kRegistrationPrefix("AT ^ SOAC");
// Where the PIN stands in the command, whatever spacing comes before.
constexpr QByteArrayView kPinField("SOAC");
// Start character, ACK, high nibble, low nibble, ETX.
constexpr qsizetype kCalibrationReplyLength = 5;

// Only the low four bits count, so "0" to "?" (0x30 to 0x3F) give 0 to 15.
int nibble(char c) {
    return quint8(c) & 0x0F;
}

bool isControl(char c) {
    return quint8(c) < 0x20 || c == 0x7F;
}

void hideEveryOccurrence(QByteArray& bytes, const QByteArray& pin) {
    // The search resumes past the stars just written, which are as long as the PIN, so they are
    // not searched again.
    for (qsizetype at = bytes.indexOf(pin); at >= 0; at = bytes.indexOf(pin, at + pin.size()))
        bytes.replace(at, pin.size(), QByteArray(pin.size(), '*'));
}

// Returns where the field ended.
qsizetype hidePinField(QByteArray& bytes, qsizetype from, qsizetype pinLength) {
    qsizetype hidden = 0;
    qsizetype at = from;
    // Stops at a comma, at the end, or once pinLength visible characters are starred; control
    // characters are stepped over uncounted. Example: field "12\r\n34," with length 4 becomes
    // "**\r\n**,".
    for (; at < bytes.size() && bytes.at(at) != ',' && hidden < pinLength; ++at) {
        if (isControl(bytes.at(at)))
            continue;
        bytes[at] = '*';
        ++hidden;
    }
    return at;
}

QByteArray betweenStxAndEtx(const QByteArray& payload) {
    return QByteArray(1, wire::STX) + payload + wire::ETX;
}

} // namespace

Command restPosition() {
    return {betweenStxAndEtx("S"), QStringLiteral("Ruhestellung KRN-11"),
            QStringLiteral("service rest")};
}

Command testOfAreas(bool on) {
    return on ? Command{betweenStxAndEtx("B0"), QStringLiteral("Test Bereiche"),
                        QStringLiteral("service areas on")}
              : Command{betweenStxAndEtx("B1"), QStringLiteral("Test Bereiche"),
                        QStringLiteral("service areas off")};
}

Command dectPower(bool on) {
    return on ? Command{betweenStxAndEtx("V1"),
                        QStringLiteral("DECT Stromversorgung eingeschaltet"),
                        QStringLiteral("service power on")}
              : Command{betweenStxAndEtx("V0"),
                        QStringLiteral("DECT Stromversorgung ausgeschaltet"),
                        QStringLiteral("service power off")};
}

QList<Command> senderCommands() {
    return {restPosition(), testOfAreas(true), testOfAreas(false), dectPower(true),
            dectPower(false)};
}

QByteArray calibrationRequest() {
    return QByteArray() + wire::SOH + "(LA)" + wire::ETX;
}

CalibrationResult evaluateCalibration(const QByteArray& reply) {
    // Only the second character is checked here; the start character is not.
    if (reply.size() < 2 || reply.at(1) != wire::ACK)
        return {CalibrationOutcome::Refused};
    // A shorter reply would take its ETX for the low nibble.
    if (reply.size() < kCalibrationReplyLength)
        return {CalibrationOutcome::NoValue};
    // Example: STX ACK "3" "?" ETX gives 3 * 16 + 15 = 63.
    return {CalibrationOutcome::Value, nibble(reply.at(2)) * 16 + nibble(reply.at(3))};
}

CalibrationResult checkCalibration(const QByteArray& reply) {
    const auto isNibble = [](char c) { return c >= 0x30 && c <= 0x3F; };
    if (!reply.startsWith(wire::STX) || !reply.endsWith(wire::ETX))
        return {CalibrationOutcome::NoValue};
    // A three-byte reply is a refusal only when its middle byte is not ACK; STX ACK ETX falls
    // through to NoValue.
    if (reply.size() == 3 && reply.at(1) != wire::ACK)
        return {CalibrationOutcome::Refused};
    if (reply.size() == kCalibrationReplyLength && reply.at(1) == wire::ACK &&
        isNibble(reply.at(2)) && isNibble(reply.at(3)))
        return evaluateCalibration(reply);
    return {CalibrationOutcome::NoValue};
}

QByteArray registrationCommand(const QByteArray& pin) {
    return kRegistrationPrefix.toByteArray() + pin + ",1";
}

QByteArray maskedRegistration(const QByteArray& bytes, const QByteArray& pin) {
    return registrationWithPinAs(bytes, pin, QByteArray(pin.size(), '*'));
}

QByteArray registrationWithPinAs(const QByteArray& bytes, const QByteArray& pin,
                                 const QByteArray& replacement) {
    // Most lines are no registration command at all.
    if (pin.isEmpty() || !bytes.contains(kRegistrationPrefix))
        return bytes;
    const QByteArray secret = kRegistrationPrefix.toByteArray() + pin;
    QByteArray masked = bytes;
    // The search resumes after the replacement, whose length may differ from the PIN's, so the
    // text just written is not matched again.
    for (qsizetype at = masked.indexOf(secret); at >= 0;
         at = masked.indexOf(secret, at + kRegistrationPrefix.size() + replacement.size()))
        masked.replace(at + kRegistrationPrefix.size(), pin.size(), replacement);
    return masked;
}

bool isRegistration(QByteArrayView bytes) {
    return bytes.contains(kRegistrationPrefix);
}

QByteArray registrationWithoutPin(const QByteArray& command) {
    // A missing prefix makes indexOf return -1, leaving pin below the prefix length; the check
    // below catches that, and a ",1" standing before the PIN too.
    const qsizetype pin = command.indexOf(kRegistrationPrefix) + kRegistrationPrefix.size();
    const qsizetype end = command.lastIndexOf(",1");
    if (pin < kRegistrationPrefix.size() || end < pin)
        return command;
    QByteArray kept = command;
    // Example: "AT ^ SOAC1234,1" becomes "AT ^ SOAC*,1".
    kept.replace(pin, end - pin, "*");
    return kept;
}

QByteArray pinHidden(const QByteArray& bytes, const QByteArray& pin) {
    // An empty PIN would be found at every position, and the search below would never move on.
    if (pin.isEmpty())
        return bytes;
    QByteArray hidden = bytes;
    hideEveryOccurrence(hidden, pin);
    // The next search starts where the field ended, which is at least past "SOAC", so the loop
    // always moves forward.
    for (qsizetype at = hidden.indexOf(kPinField); at >= 0; at = hidden.indexOf(kPinField, at))
        at = hidePinField(hidden, at + kPinField.size(), pin.size());
    return hidden;
}

} // namespace service
