/*
 * Keeps the bounded traffic text and signals each append and each clear, so that a view mirroring
 * it can follow.
 */
#include "engine/link/TrafficLog.h"

TrafficLog::TrafficLog(QObject* parent) : QObject(parent) {}

void TrafficLog::appendLine(QStringView line) {
    text_.append(line);
    Q_EMIT appended();
}

void TrafficLog::appendLine(QLatin1StringView line) {
    text_.append(line);
    Q_EMIT appended();
}

void TrafficLog::clear() {
    text_.clear();
    Q_EMIT cleared();
}
