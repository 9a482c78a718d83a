#include "engine/record/Csv.h"

#include <QStringList>

#include <algorithm>
#include <initializer_list>

namespace record {
namespace {

// What a spreadsheet takes for the start of a formula (TAB and CR too: some
// strip them and look at what follows).
bool looksLikeFormula(QStringView text) {
    static const QString starts = QStringLiteral("=+-@\t\r");
    return !text.isEmpty() && starts.contains(text.front());
}

bool needsQuotes(QStringView text) {
    for (const QChar c : text) {
        if (c == u',' || c == u'"' || c == u'\r' || c == u'\n')
            return true;
    }
    return false;
}

// The most bytes a text takes in a field: three a UTF-16 unit (a quote
// doubled takes two), a leading apostrophe and the quotes around it.
qsizetype roomFor(QStringView text) {
    return 3 * text.size() + 3;
}

// Writes `text` at `out` as UTF-8 and answers where it ended; a quote is
// doubled when `quoted`. A line is millions of times a few fields, so it
// is written in place rather than through a byte array per field.
char* putUtf8(char* out, QStringView text, bool quoted) {
    const char16_t* at = text.utf16();
    const char16_t* const end = at + text.size();
    while (at < end) {
        char32_t code = *at++;
        if (code < 0x80) {
            if (quoted && code == u'"')
                *out++ = '"';
            *out++ = char(code);
            continue;
        }
        if (QChar::isHighSurrogate(code) && at < end && QChar::isLowSurrogate(*at))
            code = QChar::surrogateToUcs4(char16_t(code), *at++);
        else if (QChar::isSurrogate(code))
            code = QChar::ReplacementCharacter;
        if (code < 0x800) {
            *out++ = char(0xc0 | (code >> 6));
            *out++ = char(0x80 | (code & 0x3f));
        } else if (code < 0x10000) {
            *out++ = char(0xe0 | (code >> 12));
            *out++ = char(0x80 | ((code >> 6) & 0x3f));
            *out++ = char(0x80 | (code & 0x3f));
        } else {
            *out++ = char(0xf0 | (code >> 18));
            *out++ = char(0x80 | ((code >> 12) & 0x3f));
            *out++ = char(0x80 | ((code >> 6) & 0x3f));
            *out++ = char(0x80 | (code & 0x3f));
        }
    }
    return out;
}

// A text from a handset, a file or a user: a leading apostrophe makes a
// spreadsheet show it as it stands instead of running it.
char* putText(char* out, QStringView text) {
    const bool quoted = needsQuotes(text);
    if (quoted)
        *out++ = '"';
    if (looksLikeFormula(text))
        *out++ = '\'';
    out = putUtf8(out, text, quoted);
    if (quoted)
        *out++ = '"';
    return out;
}

char* putNumber(char* out, qint64 number) {
    const QByteArray digits = QByteArray::number(number);
    return std::copy(digits.cbegin(), digits.cend(), out);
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

QByteArray csvLine(const Row& row) {
    const QString time = timeText(row.time);
    const std::initializer_list<const QString*> before = {&row.host, &row.user, &row.program,
                                                          &row.command};
    const std::initializer_list<const QString*> after = {
        &row.device, &row.adapterSerial, &row.identityBefore, &row.identityAfter,
        &row.file,   &row.fileSha256,    &row.recordSent,     &row.outcome};
    qsizetype room = roomFor(time) + roomFor(row.id) + 3 * 21 + 20;
    for (const auto* texts : {&before, &after}) {
        for (const QString* text : *texts)
            room += roomFor(*text) + 1;
    }
    QByteArray line(room, Qt::Uninitialized);
    char* out = putUtf8(line.data(), time, false);
    for (const QString* text : before) {
        *out++ = ',';
        out = putText(out, *text);
    }
    *out++ = ',';
    out = putNumber(out, row.port);
    for (const QString* text : after) {
        *out++ = ',';
        out = putText(out, *text);
    }
    for (const qint64 number : {qint64(row.status), row.durationMs}) {
        *out++ = ',';
        out = putNumber(out, number);
    }
    *out++ = ',';
    out = putText(out, row.id);
    *out++ = '\r';
    *out++ = '\n';
    line.truncate(out - line.data());
    return line;
}

} // namespace record
