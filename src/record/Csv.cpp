/*
 * Turns rows of the production record into CSV bytes. The output is a header line of fixed column
 * names, then one line per row with its fields in the header's order. Lines end in CRLF and the
 * text is encoded as UTF-8.
 */
#include "record/Csv.h"

#include <QStringList>

namespace record {
namespace {

QString field(const QString& text) {
    // Quoting is needed only for a comma, quote, CR or LF; plain text passes unchanged.
    if (!text.contains(u',') && !text.contains(u'"') && !text.contains(u'\r') &&
        !text.contains(u'\n'))
        return text;
    QString quoted = text;
    // Inner quotes are doubled inside the surrounding quotes, e.g. say "hi", ok becomes "say
    // ""hi"", ok".
    quoted.replace(u'"', QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

QString line(const QStringList& fields) {
    QStringList written;
    written.reserve(fields.size());
    for (const QString& text : fields)
        written += field(text);
    // Every line ends in CRLF, the last one included.
    return written.join(u',') + QStringLiteral("\r\n");
}

QStringList fieldsOf(const Row& row) {
    // The order must match the 17 header names in csv(); the header "record" heads recordSent.
    // Port, status and duration are written as plain decimal numbers.
    return {timeText(row.time),
            row.host,
            row.user,
            row.program,
            row.command,
            QString::number(row.port),
            row.device,
            row.adapterSerial,
            row.identityBefore,
            row.identityAfter,
            row.file,
            row.fileSha256,
            row.recordSent,
            row.outcome,
            QString::number(row.status),
            QString::number(row.durationMs),
            row.id};
}

} // namespace

QByteArray csv(const QList<Row>& rows) {
    QString text =
        line({QStringLiteral("time"), QStringLiteral("host"), QStringLiteral("user"),
              QStringLiteral("program"), QStringLiteral("command"), QStringLiteral("port"),
              QStringLiteral("device"), QStringLiteral("adapter_serial"),
              QStringLiteral("identity_before"), QStringLiteral("identity_after"),
              QStringLiteral("file"), QStringLiteral("file_sha256"), QStringLiteral("record"),
              QStringLiteral("outcome"), QStringLiteral("status"), QStringLiteral("duration_ms"),
              QStringLiteral("id")});
    // An empty list of rows yields the header line alone.
    for (const Row& row : rows)
        text += line(fieldsOf(row));
    return text.toUtf8();
}

} // namespace record
