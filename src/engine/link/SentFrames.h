#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

// The frames the windows and krn-pp send to a handset, and the words krn-pp
// and the production record name them by. The window tool learns what it
// sent from these, so both programs write the same command into the record.
namespace sentframes {

// What follows the start character of a parameter record and of a
// base-station list.
inline constexpr QByteArrayView kParameterHead("P:");
inline constexpr QByteArrayView kListHead("L:");

// STX "P?" ETX: the request for the identity and the parameter set.
QByteArray identityRequest();

// Whether the frame is a parameter record or a list, framed with STX.
bool isParameterRecord(QByteArrayView frame);
bool isList(QByteArrayView frame);

// The identity a parameter record carries, between "P:" and the first ",".
QString identityIn(const QByteArray& parameterRecord);

QString writeCommand();
QString listCommand();
QString calibrateCommand();
// The PIN never shows, not even its length.
QString registerCommand();

// What a frame sent does to the handset, as krn-pp names the command that
// sends it; nothing for a frame that changes nothing there (the identity
// request, the trace switch, the trace window's free command lines).
std::optional<QString> commandOf(const QByteArray& frame);

} // namespace sentframes
