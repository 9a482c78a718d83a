/*
 * Builds the base-station list record as bytes and brings its time field into range.
 */
#include "engine/baselist/ListRecord.h"

#include "engine/link/SentFrames.h"
#include "engine/link/Wire.h"
#include "engine/platform/Numeric.h"

#include <algorithm>

namespace stations {

namespace {

constexpr double kShortestTime = 1;
constexpr double kLongestTime = 20;

} // namespace

QString normalisedTime(const QString& text) {
    if (!numeric::isNumeric(text))
        return QStringLiteral("01");
    // For example, "-3" is clamped to 1 and becomes "01", "35" is clamped to 20 and becomes "20",
    // and "abc" becomes "01" above.
    const double minutes = std::clamp(numeric::value(text), kShortestTime, kLongestTime);
    return numeric::format(minutes, QStringLiteral("00"));
}

QByteArray listRecord(const QString& colour, const QString& time, const QList<QByteArray>& lines) {
    const QByteArray head = colour.toLatin1() + time.toLatin1() + ':';
    // The 4 counts STX, ETX and the two bytes of the list head. Reserving the full size up front
    // means appending the lines needs no reallocation.
    qsizetype size = 4 + head.size();
    for (const QByteArray& line : lines)
        size += line.size();
    QByteArray record;
    record.reserve(size);
    record.append(wire::STX).append(sentframes::kListHead).append(head);
    for (const QByteArray& line : lines)
        record.append(line);
    record.append(wire::ETX);
    return record;
}

} // namespace stations
