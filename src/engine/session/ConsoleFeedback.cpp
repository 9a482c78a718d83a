#include "engine/session/ConsoleFeedback.h"

#include "engine/link/ShownText.h"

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

} // namespace

void ConsoleFeedback::show(const QString& text, const QString& title) {
    const QString line = QStringLiteral("krn-pp: ") + label_ +
                         (title.isEmpty() ? QString() : title + QStringLiteral(": ")) +
                         terminalText(text, QStringLiteral("  ")) + u'\n';
    std::fputs(line.toLocal8Bit().constData(), stream_);
    std::fflush(stream_);
}

void tellUser(std::FILE* stream, const QString& text) {
    std::fprintf(stream, "krn-pp: %s\n", qUtf8Printable(terminalText(text, QString())));
}
