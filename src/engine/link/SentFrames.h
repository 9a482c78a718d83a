#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

// The frames the windows and krn-pp send to a handset, and the words krn-pp
// and the production record name them by: both programs write the same
// command into the record.
namespace sentframes {

// What follows the start character of a parameter record and of a
// base-station list.
inline constexpr QByteArrayView kParameterHead("P:");
inline constexpr QByteArrayView kListHead("L:");

// STX "P?" ETX: the request for the identity and the parameter set.
QByteArray identityRequest();

QString writeCommand();
QString listCommand();
QString calibrateCommand();
// The PIN never shows, not even its length.
QString registerCommand();

// What the production record keeps of a list: its head and its number of
// lines, "L:101, 37 Zeilen"; the file columns name the list and its SHA-256.
QString listRecordText(const QString& colour, const QString& time, qsizetype lines);

} // namespace sentframes
