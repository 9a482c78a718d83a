#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <variant>

// What a handset's reply to "P?" is, decided here alone: the strict verdict
// for what is printed, sent on or recorded, and the windows' named rules for
// what they show and send as the Parts have them. params::checkIdentityReply
// decodes the parameters of a reply this verdict takes.
namespace wire {

struct IdentityReply {
    QString identity;          // from the second character up to the first "," after it
    QString option;            // its 6th character, empty when it is shorter
    QString serialNumber;      // its last 6 characters (all of it when shorter)
    QByteArray paramReplyText; // after that "," up to, not including, the last character
};

// Splits a reply to "P?"; nothing when no "," follows the first character.
// The windows' reading below and params::checkIdentityReply start from it.
std::optional<IdentityReply> splitIdentityReply(const QByteArray& reply);

struct ReplyProblem {
    QString text; // German: what was wrong, and with which field
};

// The strict verdict: a reply taken apart only when every part of it can be
// trusted: STX, an identity of "KRN11", option B, M or D and six digits,
// exactly three fields up to the fixed part, call numbers of at most 22
// dialling characters (digits, "+", "*", "#", blanks), exactly 18 characters
// after the third "," with digits in every number, and ETX. The switch byte
// and the reserved characters are not judged.
std::variant<IdentityReply, ReplyProblem> judgeIdentityReply(const QByteArray& reply);

// The windows' rule for a reply: one of at least ten characters whose
// identity they take (below) is shown and its option applied as it is,
// whatever else it holds, though the strict verdict may refuse it; only a
// reply that passes the strict verdict reaches the record.
bool acceptedByWindows(const QByteArray& reply);
// The windows' rule for an identity shown or typed: it begins with "KRN".
bool windowsTakeAsIdentity(const QString& identity);

} // namespace wire
