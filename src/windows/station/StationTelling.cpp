/*
 * Each message becomes one line for the journal on standard error, prefixed "krn_station:", and is
 * then passed to the window's callback as it came; a lost row is also written out whole as a CSV
 * line after its message.
 */
#include "windows/station/StationTelling.h"

#include "engine/link/ShownText.h"
#include "engine/record/Csv.h"

#include <QStringList>

#include <cstdio>

namespace {

void journal(const QString& line) {
    std::fprintf(stderr, "krn_station: %s\n", qUtf8Printable(line));
    std::fflush(stderr);
}

} // namespace

QString StationTelling::lineOf(const session::Said& said) {
    QStringList parts;
    for (const QString& part : {said.place, said.title}) {
        if (!part.isEmpty())
            parts.append(part);
    }
    // Carriage returns become newlines, then empty lines are dropped and the rest joined by
    // spaces, so "a\r\n\r\nb" becomes "a b"; place and title lead only when non-empty.
    QString text = said.text;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    parts.append(text.split(u'\n', Qt::SkipEmptyParts).join(u' '));
    return wire::shownText(parts.join(QStringLiteral(": ")));
}

void StationTelling::tell(const session::Said& said) {
    journal(lineOf(said));
    shown_(said);
}

void StationTelling::rowLost(const record::Row& row, const QString& problem) {
    const session::Said said{{}, {}, problem + QStringLiteral(" – Zeile in keinem Protokoll")};
    journal(lineOf(said) + QStringLiteral("; hier als CSV:"));
    std::fputs(record::csvLine(row).constData(), stderr);
    std::fflush(stderr);
    shown_(said);
}
