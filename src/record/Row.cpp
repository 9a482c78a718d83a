/*
 * Builds the rows of the production record and converts their times to and from stored text.
 * startRow stamps a fresh id, the current UTC time, the host and the user. begunRow marks a copy
 * of a run as begun. completionRow links a later copy of the run back to its begun row.
 */
#include "record/Row.h"

#include "record/Origin.h"

#include <QUuid>

namespace record {

QString timeText(const QDateTime& time) {
    return time.toUTC().toString(Qt::ISODateWithMs);
}

QDateTime timeFromText(const QString& text) {
    return QDateTime::fromString(text, Qt::ISODateWithMs);
}

namespace {

QString freshId() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

} // namespace

Row startRow(const QString& program, const QString& command) {
    Row row;
    row.id = freshId();
    row.time = QDateTime::currentDateTimeUtc();
    row.host = hostName();
    row.user = userName();
    row.program = program;
    row.command = command;
    return row;
}

Row begunRow(const Row& run) {
    Row row = run;
    row.begun = true;
    row.begunId.clear();
    return row;
}

// The completion keeps the begun row's time and points at it through begunId, but gets an id of
// its own.
Row completionRow(const Row& begun, const Row& run) {
    Row row = run;
    row.id = freshId();
    row.time = begun.time;
    row.begunId = begun.id;
    row.begun = false;
    return row;
}

} // namespace record
