#include "programs/krn-pp/ConsoleTelling.h"

#include "engine/link/ShownText.h"
#include "engine/record/Csv.h"

#include <QStringList>

namespace {

// A message may span lines; within them, a control character from a handset,
// a file or a server's error text is named, never written to the terminal.
QString terminalText(const QString& text, const QString& indent) {
    QString lines = text;
    lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    lines.replace(u'\r', u'\n');
    QStringList shown = lines.split(u'\n');
    for (QString& line : shown)
        line = wire::shownText(line);
    return shown.join(u'\n' + indent);
}

QString prefixed(const QString& part) {
    return part.isEmpty() ? QString() : wire::shownText(part) + QStringLiteral(": ");
}

} // namespace

void ConsoleTelling::tell(const session::Said& said) {
    const QString line = QStringLiteral("krn-pp: ") + prefixed(said.place) + prefixed(said.title) +
                         terminalText(said.text, QStringLiteral("  ")) + u'\n';
    std::fputs(line.toLocal8Bit().constData(), stream_);
    std::fflush(stream_);
}

void ConsoleTelling::rowLost(const record::Row& row, const QString& problem) {
    tellUser(stream_, problem + QStringLiteral("\nZeile in keinem Protokoll; hier als CSV:"));
    std::fputs(record::csvLine(row).constData(), stream_);
    std::fflush(stream_);
}

void tellUser(std::FILE* stream, const QString& text) {
    std::fprintf(stream, "krn-pp: %s\n", qUtf8Printable(terminalText(text, QString())));
}
