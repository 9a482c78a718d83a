#include "engine/record/Csv.h"

#include <QStringList>

namespace record {
namespace {

// What a spreadsheet takes for the start of a formula (TAB and CR too: some
// strip them and look at what follows).
bool looksLikeFormula(const QString& text) {
    static const QString starts = QStringLiteral("=+-@\t\r");
    return !text.isEmpty() && starts.contains(text.front());
}

QString quotedWhenNeeded(const QString& text) {
    if (!text.contains(u',') && !text.contains(u'"') && !text.contains(u'\r') &&
        !text.contains(u'\n'))
        return text;
    QString quoted = text;
    quoted.replace(u'"', QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

// A text from a handset, a file or a user: a leading apostrophe makes a
// spreadsheet show it as it stands instead of running it.
QString textField(const QString& text) {
    return quotedWhenNeeded(looksLikeFormula(text) ? u'\'' + text : text);
}

QString line(const QStringList& fields) {
    return fields.join(u',') + QStringLiteral("\r\n");
}

QStringList fieldsOf(const Row& row) {
    return {timeText(row.time),
            textField(row.host),
            textField(row.user),
            textField(row.program),
            textField(row.command),
            QString::number(row.port),
            textField(row.device),
            textField(row.adapterSerial),
            textField(row.identityBefore),
            textField(row.identityAfter),
            textField(row.file),
            textField(row.fileSha256),
            textField(row.recordSent),
            textField(row.outcome),
            QString::number(row.status),
            QString::number(row.durationMs),
            textField(row.id)};
}

} // namespace

const QStringList& csvHeader() {
    static const QStringList header = {QStringLiteral("time"),
                                       QStringLiteral("host"),
                                       QStringLiteral("user"),
                                       QStringLiteral("program"),
                                       QStringLiteral("command"),
                                       QStringLiteral("port"),
                                       QStringLiteral("device"),
                                       QStringLiteral("adapter_serial"),
                                       QStringLiteral("identity_before"),
                                       QStringLiteral("identity_after"),
                                       QStringLiteral("file"),
                                       QStringLiteral("file_sha256"),
                                       QStringLiteral("record"),
                                       QStringLiteral("outcome"),
                                       QStringLiteral("status"),
                                       QStringLiteral("duration_ms"),
                                       QStringLiteral("id")};
    return header;
}

QByteArray csv(const QList<Row>& rows) {
    QString text = line(csvHeader());
    for (const Row& row : rows)
        text += line(fieldsOf(row));
    return text.toUtf8();
}

} // namespace record
