#pragma once

#include <QByteArray>
#include <QList>
#include <QStringDecoder>
#include <QStringList>

#include <optional>

// RFC 4180 read strictly and on its own, without the writer's code: every
// record ends with CR LF; a quoted field holds anything, a quote doubled; an
// unquoted field holds no quote, CR or LF. Nothing when a rule is broken or
// the bytes are no UTF-8.
inline std::optional<QList<QStringList>> parsedCsv(const QByteArray& bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    QList<QStringList> records;
    QStringList fields;
    qsizetype at = 0;
    while (at < text.size()) {
        QString field;
        if (text[at] == u'"') {
            for (++at;; ++at) {
                if (at == text.size())
                    return std::nullopt;
                if (text[at] == u'"') {
                    if (at + 1 == text.size() || text[at + 1] != u'"')
                        break;
                    ++at;
                }
                field += text[at];
            }
            ++at;
        } else {
            for (; at < text.size() && text[at] != u',' && text[at] != u'\r'; ++at) {
                if (text[at] == u'"' || text[at] == u'\n')
                    return std::nullopt;
                field += text[at];
            }
        }
        fields += field;
        if (text.sliced(at).startsWith(QStringLiteral(","))) {
            ++at;
        } else if (text.sliced(at).startsWith(QStringLiteral("\r\n"))) {
            records += fields;
            fields.clear();
            at += 2;
        } else {
            return std::nullopt;
        }
    }
    return records;
}
