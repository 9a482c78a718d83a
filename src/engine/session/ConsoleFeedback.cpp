#include "engine/session/ConsoleFeedback.h"

void ConsoleFeedback::show(const QString& text, const QString& title) {
    QString shown = text;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    shown.replace(u'\r', u'\n');
    shown.replace(u'\n', QStringLiteral("\n  "));
    const QString line = QStringLiteral("krn-pp: ") + label_ +
                         (title.isEmpty() ? QString() : title + QStringLiteral(": ")) + shown +
                         u'\n';
    std::fputs(line.toLocal8Bit().constData(), stream_);
    std::fflush(stream_);
}

void tellUser(std::FILE* stream, const QString& text) {
    std::fprintf(stream, "krn-pp: %s\n", qUtf8Printable(text));
}
