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

Row startRow(const QString& program, const QString& command) {
    Row row;
    row.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    row.time = QDateTime::currentDateTimeUtc();
    row.host = hostName();
    row.user = userName();
    row.program = program;
    row.command = command;
    return row;
}

} // namespace record
