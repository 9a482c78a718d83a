/*
 * Builds the identity request frame and the fixed command words that krn-pp and the production
 * record share.
 */
#include "engine/link/SentFrames.h"

#include "engine/link/Wire.h"

namespace sentframes {

QByteArray identityRequest() {
    return QByteArray() + wire::STX + "P?" + wire::ETX;
}

QString writeCommand() {
    return QStringLiteral("write");
}

QString listCommand() {
    return QStringLiteral("list");
}

QString calibrateCommand() {
    return QStringLiteral("service calibrate");
}

QString registerCommand() {
    return QStringLiteral("service register *");
}

// Example: colour "1", time "01" and 37 lines give "L:101, 37 Zeilen"; a single line gives
// "Zeile".
QString listRecordText(const QString& colour, const QString& time, qsizetype lines) {
    return (QLatin1String(kListHead) + QStringLiteral("%1%2, %3 %4"))
        .arg(colour, time)
        .arg(lines)
        .arg(lines == 1 ? QStringLiteral("Zeile") : QStringLiteral("Zeilen"));
}

} // namespace sentframes
