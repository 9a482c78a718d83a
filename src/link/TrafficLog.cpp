/*
 * Holds the whole traffic text; each appended line emits all of it, and clearing emits cleared.
 */
#include "link/TrafficLog.h"

TrafficLog::TrafficLog(QObject* parent) : QObject(parent) {}

void TrafficLog::appendLine(const QString& line) {
    Q_EMIT appended(text_.append(line));
}

void TrafficLog::clear() {
    text_.clear();
    Q_EMIT cleared();
}
