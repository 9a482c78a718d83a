#pragma once

#include "engine/link/IdentityReply.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>
#include <variant>

// The handset's parameter set on the wire: the "P:" record that writes it,
// the reply to "P?" that reads it back and the identity in front of it.
namespace params {

// What the parameter window's controls hold. A switch is true when its "Ein"
// button (index 0) is selected.
struct ParameterEntries {
    QString snr, anr1, anr2, abt2, abt3, tsna, feld, tlage, truhe;
    bool alarm = true, lage = true, ruhe = true, rscan = true;

    bool operator==(const ParameterEntries&) const = default;
};

// The six numeric entries moved into their ranges and written at their exact
// widths: abt2 and abt3 5..99, tsna 1..30, feld 5..80 ("00"), tlage and truhe
// 15..900 ("000"). A text that is not a number counts as the minimum; any other
// is rounded to a whole number first, so signs, fractions and exponents cannot
// change the width. Applying it twice changes nothing more.
ParameterEntries corrected(ParameterEntries entries);

// 0x80 plus 0x01 alarm key, 0x02 position alarm, 0x04 rest alarm, 0x08 radio
// scan, for each switch that is on.
quint8 switchByte(const ParameterEntries& entries);

// STX "P:" snr "," anr1 "," anr2 "," "00" abt2 abt3 tsna, switch byte, 0x80,
// feld tlage truhe ETX. The numeric entries are corrected on the way, so the
// 18 characters after the third "," keep their widths whatever is passed in;
// texts go out as Latin-1, a character outside it as "?".
QByteArray encodeRecord(const ParameterEntries& entries);

struct Switches {
    bool alarm, lage, ruhe, rscan;
    bool operator==(const Switches&) const = default;
};

// Bits 0x01 to 0x08 as in switchByte(); the others are ignored.
Switches switchesFromByte(quint8 byte);

// The fields of a reply to "P?" that the reply really carries. A field is
// absent when the text ends before it starts, or when it cannot be located
// because a "," in front of it is missing: the window keeps its content then.
// A fixed-width field cut short by the end of the text holds what is there.
struct DecodedParameters {
    std::optional<QString> anr1, anr2, abt2, abt3, tsna, feld, tlage, truhe;
    std::optional<Switches> switches;

    // Overwrites the present fields of `entries`, leaves the absent ones.
    void applyTo(ParameterEntries& entries) const;
};

// Takes ParamReplyText apart by position, texts exactly as received.
DecodedParameters decodeReply(const QByteArray& paramReplyText);

// A call number that can travel in the record and come back unchanged: no ","
// (it would shift every later field of the reply) and only Latin-1 characters
// from code 32 on (a control character such as ETX would end the record early).
bool callNumberValid(const QString& callNumber);

// Why the send refuses these call numbers, as the status line says it: a ","
// in any of them first, else a character that cannot travel. Empty when all
// of them can.
QString callNumberRefusal(const QList<QString>& callNumbers);

// One to six decimal digits: what makes a 12-character identity.
bool serialNumberValid(const QString& serialNumber);

// The serial number entry as six digits with leading zeros ("000000").
QString formatSerialNumber(const QString& serialNumber);

// Model, option letter and formatted serial number, without separators:
// "KRN11", "B", "123" give KRN11B000123.
QString composeIdentity(const QString& model, const QString& option, const QString& serialNumber);

// A reply to "P?" that wire::judgeIdentityReply takes, with its parameters
// decoded; else why not.
struct CheckedReply {
    wire::IdentityReply identity;
    ParameterEntries entries; // snr is the identity
};
using ReplyProblem = wire::ReplyProblem;
std::variant<CheckedReply, ReplyProblem> checkIdentityReply(const QByteArray& reply);

// A key whose value differs between two parameter sets: its name as in the
// parameter file (anr1 … o_rscan, or the identity), and both values as shown
// there.
struct Difference {
    QString key;
    QString expected;
    QString found;
    bool operator==(const Difference&) const = default;
};

// How the handset's set differs from the one it should hold, key by key in
// the order of the parameter file. The expected set is compared as "Senden"
// sends it, its numbers corrected into their ranges; the identities are
// compared when the expected set has one.
QList<Difference> differences(const ParameterEntries& expected, const ParameterEntries& found);

// Position of the option letter in the option list "B", "M", "D"; any other
// letter ends on "D", the last entry.
int optionIndex(const QString& option);

// The bytes one write of `entries` moves over the line, the handset's
// identity included: the identity request and its reply, the record and its
// acknowledgement, and with `readBack` the request and the reply again.
qsizetype writeBytesOnTheLine(const ParameterEntries& entries, bool readBack);

} // namespace params
