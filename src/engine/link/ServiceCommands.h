#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// The service commands' own wire formats: the position-sensor calibration
// exchange and the DECT registration line, whose PIN must not show in the
// traffic box or the trace file.
namespace service {

// A service frame sent with Senden, the status text that shows once the
// handset acknowledges it, and the command as krn-pp and the production
// record name it.
struct Command {
    QByteArray frame;
    QString acknowledged;
    QString name;
};

Command restPosition();
// The handset reads B0 as the test of areas switched on, B1 as off.
Command testOfAreas(bool on);
Command dectPower(bool on);
// Every frame above, so a frame sent can be named by the table that makes it.
QList<Command> senderCommands();

// SOH "(LA)" ETX, written as it is, without the configured framing.
QByteArray calibrationRequest();

enum class CalibrationOutcome {
    Value,   // start character, ACK, two nibble characters, ETX
    Refused, // the second character is not ACK
    NoValue, // acknowledged, but too short to carry both nibbles
};

struct CalibrationResult {
    CalibrationOutcome outcome;
    int value = 0; // 0 to 255 when outcome is Value
};

// Only the low four bits of the third and fourth characters count: high
// nibble, then low nibble.
CalibrationResult evaluateCalibration(const QByteArray& reply);

// As a script may trust it: a value only from exactly STX, ACK, two nibble
// characters "0" to "?" and ETX; a refusal only from exactly STX, a result
// other than ACK, ETX; NoValue for anything else.
CalibrationResult checkCalibration(const QByteArray& reply);

// "AT ^ SOAC", the PIN and ",1": the registration with a DECT base station.
QByteArray registrationCommand(const QByteArray& pin);

// Whether the bytes carry a registration command.
bool isRegistration(QByteArrayView bytes);

// A registration command with whatever stands for the PIN (the PIN itself or
// its mask) as a single "*": what is kept for good tells not even its length.
QByteArray registrationWithoutPin(const QByteArray& command);

// The bytes with every "AT ^ SOAC" directly followed by `pin` shown with the
// PIN as as many "*" as it has characters; the line on the wire keeps it.
QByteArray maskedRegistration(const QByteArray& bytes, const QByteArray& pin);

// The same with the PIN replaced by `replacement`, which need not tell its
// length (a single "*" for what is kept for good).
QByteArray registrationWithPinAs(const QByteArray& bytes, const QByteArray& pin,
                                 const QByteArray& replacement);

// For text that leaves a registration run (messages, output, the traffic
// shown): the PIN hidden however the radio module echoed it. Every
// occurrence of it becomes "*"s, and so does the field after each "SOAC" up
// to its "," or the PIN's length in characters that are no control
// characters: an echo spaced otherwise, cut short by the reply timer or
// broken by a line end shows no digit of it either.
QByteArray pinHidden(const QByteArray& bytes, const QByteArray& pin);

} // namespace service
