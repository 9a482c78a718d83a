#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// A handset's reply to "P?" taken apart, and the windows' reading of it. The
// strict reading for what is printed, sent on or recorded is
// params::checkIdentityReply, which starts from the same split.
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

// The windows' reading: a reply of at least ten characters whose identity
// begins with "KRN" is taken as it is, whatever else it holds.
bool acceptedByWindows(const QByteArray& reply);

} // namespace wire
