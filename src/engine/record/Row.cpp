#include "engine/record/Row.h"

#include "engine/link/LinkTexts.h"
#include "engine/record/Origin.h"

#include <QHash>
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

Row completionRow(const Row& begun, const Row& run) {
    Row row = run;
    row.id = freshId();
    row.time = begun.time;
    row.begunId = begun.id;
    row.begun = false;
    return row;
}

QString outcomeShown(const QString& outcome) {
    static const QHash<QString, QString> shown = {
        {QStringLiteral("Acknowledged"), QStringLiteral("Bestätigt")},
        {QStringLiteral("Verified"), QStringLiteral("Geprüft")},
        {QStringLiteral("NotVerified"), QStringLiteral("Prüfung fehlgeschlagen")},
        {QStringLiteral("Same"), QStringLiteral("Gleich")},
        {QStringLiteral("Differs"), QStringLiteral("Abweichend")},
        {QStringLiteral("Sent"), QStringLiteral("Gesendet")},
        {QStringLiteral("Refused"), QStringLiteral("Abgelehnt")},
        {QStringLiteral("NoReply"), QStringLiteral("Keine Antwort")},
        {QStringLiteral("Unreadable"), QStringLiteral("Unverständliche Antwort")},
        {QStringLiteral("PortError"), linktexts::portError()},
        {QStringLiteral("Superseded"), QStringLiteral("Ersetzt")},
        {QStringLiteral("Cancelled"), QStringLiteral("Abgebrochen")},
        {QStringLiteral("Stopped"), QStringLiteral("Angehalten")},
        {QStringLiteral("RecordFailed"), QStringLiteral("Protokollfehler")},
        {QLatin1String(kInterruptedOutcome), QStringLiteral("Unterbrochen")},
    };
    return shown.value(outcome, outcome);
}

} // namespace record
