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

bool needsQuotes(const QByteArray& field) {
    for (const char c : field) {
        if (c == ',' || c == '"' || c == '\r' || c == '\n')
            return true;
    }
    return false;
}

void appendField(QByteArray& line, const QByteArray& field) {
    if (!needsQuotes(field)) {
        line += field;
        return;
    }
    line += '"';
    for (const char c : field) {
        if (c == '"')
            line += '"';
        line += c;
    }
    line += '"';
}

// A text from a handset, a file or a user: a leading apostrophe makes a
// spreadsheet show it as it stands instead of running it.
void appendText(QByteArray& line, const QString& text) {
    appendField(line, looksLikeFormula(text) ? (u'\'' + text).toUtf8() : text.toUtf8());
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

QByteArray csvHeaderLine() {
    return csvHeader().join(u',').toUtf8() + "\r\n";
}

// Built as bytes: a year's record is millions of lines.
QByteArray csvLine(const Row& row) {
    QByteArray line;
    line.reserve(256);
    const auto separated = [&line] { line += ','; };
    line += timeText(row.time).toLatin1();
    for (const QString* text : {&row.host, &row.user, &row.program, &row.command}) {
        separated();
        appendText(line, *text);
    }
    separated();
    line += QByteArray::number(row.port);
    for (const QString* text :
         {&row.device, &row.adapterSerial, &row.identityBefore, &row.identityAfter, &row.file,
          &row.fileSha256, &row.recordSent, &row.outcome}) {
        separated();
        appendText(line, *text);
    }
    separated();
    line += QByteArray::number(row.status);
    separated();
    line += QByteArray::number(row.durationMs);
    separated();
    appendText(line, row.id);
    line += "\r\n";
    return line;
}

} // namespace record
