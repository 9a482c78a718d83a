#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// The base-station list record as it goes to the handset: STX, "L:", the
// colour code for unknown base stations, the two-digit time for colour 4,
// ":", the list lines run together, ETX. Nothing else is added.
namespace stations {

// The time field as it is sent and shown afterwards: "01" to "20". Text that
// is no number becomes "01"; a number is clamped into 1 to 20 and written
// with two digits, so negative and fractional entries cannot leave the range.
QString normalisedTime(const QString& text);

// `colour` and `time` are sent as their Latin-1 bytes, the lines unchanged.
QByteArray listRecord(const QString& colour, const QString& time, const QList<QByteArray>& lines);

} // namespace stations
