/*
 * Reads a small INI text strictly against a Layout and yields one optional value per key, in key
 * order, or the first Problem. read() refuses oversized text before parsing, then a Reader strips
 * a leading byte order mark, splits on LF, drops a trailing CR and passes each line to take().
 * take() classifies the line, tracks whether the wanted section is open, stores the value in the
 * slot of its key and runs the key's check. Only after the last line does firstMissing() report a
 * required key left out. fileBytes loads a file under the same size limit, and writtenValue quotes
 * a value so that unquoted() gives it back.
 */
#include "engine/params/StrictIni.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <algorithm>

namespace ini {
namespace {

// Removed only at the very start of the text, not at the start of later lines.
constexpr QByteArrayView kByteOrderMark = "\xEF\xBB\xBF";
// A line without "=" is named by its text, cut to a length a message box can show.
constexpr qsizetype kLongestShownLine = 40;

bool isBlank(QChar c) {
    return c == u' ' || c == u'\t';
}

// Only blanks and tabs: every other character a value may hold stays.
QStringView trimBlanks(QStringView text) {
    while (!text.isEmpty() && isBlank(text.front()))
        text = text.sliced(1);
    while (!text.isEmpty() && isBlank(text.back()))
        text.chop(1);
    return text;
}

// The value between double quotes with \" and \\ resolved; nothing when the
// quotes are not closed at the end or a backslash escapes anything else.
std::optional<QString> unquoted(QStringView value) {
    QString text;
    // Index 0 is the opening quote, which the caller has already seen.
    for (qsizetype i = 1; i < value.size(); ++i) {
        const QChar c = value[i];
        // The closing quote must be the last character: "\"a\" b" is refused, "\"a\"" gives a.
        if (c == u'"')
            return i == value.size() - 1 ? std::optional(text) : std::nullopt;
        if (c == u'\\') {
            // A backslash at the end, or one before anything but a quote or a backslash, refuses
            // the value.
            if (++i == value.size() || (value[i] != u'"' && value[i] != u'\\'))
                return std::nullopt;
        }
        text += value[i];
    }
    // The text ended without a closing quote, as in "\"abc".
    return std::nullopt;
}

// A 50-character line shows as its first 40 characters followed by an ellipsis.
QString shownLine(QStringView line) {
    return line.size() <= kLongestShownLine ? line.toString()
                                            : line.left(kLongestShownLine).toString() + u'…';
}

// Reads a file line by line, keeping the value of each key, and stops at the
// first line that cannot be taken.
class Reader {
public:
    // One empty slot per key. layout_ is a reference, so the Layout must outlive the Reader, as it
    // does inside ini::read.
    explicit Reader(const Layout& layout) : layout_(layout), values_(layout.keys.size()) {}

    std::variant<Values, Problem> read(QByteArrayView text) {
        if (text.startsWith(kByteOrderMark))
            text = text.sliced(kByteOrderMark.size());
        while (!text.isEmpty()) {
            qsizetype end = text.indexOf('\n');
            if (end < 0)
                end = text.size();
            QByteArrayView line = text.first(end);
            if (line.endsWith('\r'))
                line.chop(1);
            if (std::optional<Problem> problem = take(line))
                return *problem;
            // The min() covers a last line without LF, where end + 1 would run past the text.
            text = text.sliced(std::min(end + 1, text.size()));
        }
        if (std::optional<Problem> missing = firstMissing())
            return *missing;
        return std::move(values_);
    }

private:
    std::optional<Problem> take(QByteArrayView bytes) {
        // A fresh Stateless decoder per line makes hasError() speak of this line alone.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom |
                                                         QStringDecoder::Flag::Stateless);
        const QString decoded = decoder.decode(bytes);
        const QStringView line = trimBlanks(decoded);
        if (line.isEmpty() || line.startsWith(u';') || line.startsWith(u'#'))
            return std::nullopt;
        if (line.startsWith(u'[') && line.endsWith(u']')) {
            // Any other section closes the wanted one, so keys under it are refused as outside.
            inSection_ = trimBlanks(line.sliced(1).chopped(1)) == layout_.section;
            return std::nullopt;
        }
        const qsizetype equals = line.indexOf(u'=');
        if (equals < 0)
            return Problem{shownLine(line), QStringLiteral("Zeile ohne \"=\"")};
        const QString key = trimBlanks(line.first(equals)).toString();
        if (key.isEmpty())
            return Problem{shownLine(line), QStringLiteral("Zeile ohne Schlüssel")};
        const auto refuse = [&key](const QString& reason) {
            return Problem{shownLine(key), reason};
        };
        // Checked only once the key is known, so the problem names the key.
        if (decoder.hasError())
            return refuse(QStringLiteral("kein gültiges UTF-8"));
        if (!inSection_)
            return refuse(QStringLiteral("außerhalb des Abschnitts [%1]").arg(layout_.section));
        const auto found = std::find_if(layout_.keys.begin(), layout_.keys.end(),
                                        [&key](const Key& known) { return key == known.name; });
        if (found == layout_.keys.end())
            return refuse(QStringLiteral("unbekannter Schlüssel"));
        // Slots follow the order of layout_.keys, which is also the order of Values.
        std::optional<QString>& value = values_[std::size_t(found - layout_.keys.begin())];
        if (value)
            return refuse(QStringLiteral("mehrfach angegeben"));

        const QStringView written = trimBlanks(line.sliced(equals + 1));
        // Only a value starting with a quote is unquoted; quotes inside an unquoted value stay as
        // written.
        value = written.startsWith(u'"') ? unquoted(written) : written.toString();
        if (!value)
            return refuse(QStringLiteral("Anführungszeichen nicht richtig geschlossen"));
        if (!found->check)
            return std::nullopt;
        if (const QString problem = found->check(*value); !problem.isEmpty())
            return refuse(problem);
        return std::nullopt;
    }

    // Goes in key order, so the first required key missing is named, not the first in the file.
    std::optional<Problem> firstMissing() const {
        for (std::size_t i = 0; i < layout_.keys.size(); ++i) {
            const Key& key = layout_.keys[i];
            if (key.required && !values_[i])
                return Problem{key.name.toString(), QStringLiteral("fehlt")};
        }
        return std::nullopt;
    }

    const Layout& layout_;
    bool inSection_ = false;
    Values values_;
};

} // namespace

QString problemText(const Problem& problem) {
    return problem.key.isEmpty() ? problem.reason
                                 : QStringLiteral("%1: %2").arg(problem.key, problem.reason);
}

std::variant<Values, Problem> read(QByteArrayView text, const Layout& layout) {
    // An empty key marks a problem of the whole file, which problemText prints without a "key:"
    // prefix.
    if (text.size() > layout.largest)
        return Problem{QString(), tooLarge(layout.largest)};
    return Reader(layout).read(text);
}

std::variant<QByteArray, QString> fileBytes(const QString& path, qsizetype largest) {
    const QFileInfo info(path);
    if (!info.exists())
        return QStringLiteral("Datei nicht gefunden");
    if (info.isDir())
        return QStringLiteral("ist ein Verzeichnis");
    // The size the file system reports is checked first; the read below catches a file that is
    // larger than that.
    if (info.size() > largest)
        return tooLarge(largest);
    QFile file(info.absoluteFilePath());
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("Datei nicht lesbar");
    // One byte more than allowed shows a file that grew, or one that tells no size.
    QByteArray bytes = file.read(largest + 1);
    if (file.error() != QFileDevice::NoError)
        return QStringLiteral("Datei nicht lesbar");
    if (bytes.size() > largest)
        return tooLarge(largest);
    return bytes;
}

QString tooLarge(qsizetype largest) {
    // Whole KiB, rounded down: 65536 gives "64", and a limit of 1000 bytes would show "0".
    return QStringLiteral("größer als %1 KiB").arg(largest / 1024);
}

QString formatProblem(const QString& value, int version) {
    // Compared as text, so "02" is refused for version 2.
    return value == QString::number(version)
               ? QString()
               : QStringLiteral("Formatversion \"%1\" wird nicht unterstützt (erwartet %2)")
                     .arg(value)
                     .arg(version);
}

QString writtenValue(const QString& value) {
    // An empty value is written bare and reads back empty. Inner quotes and backslashes are
    // escaped only when the value is quoted: " a" becomes "\" a\"".
    const bool needsQuotes = !value.isEmpty() && (isBlank(value.front()) || isBlank(value.back()) ||
                                                  value.front() == u'"');
    if (!needsQuotes)
        return value;
    QString text = QStringLiteral("\"");
    for (QChar c : value) {
        if (c == u'"' || c == u'\\')
            text += u'\\';
        text += c;
    }
    return text + u'"';
}

} // namespace ini
