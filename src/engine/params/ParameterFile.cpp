#include "engine/params/ParameterFile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>

#include <algorithm>
#include <array>

namespace params {
namespace {

enum class Kind { Format, CallNumber, Number, Switch };

struct Key {
    const char16_t* name;
    Kind kind;
    QString ParameterEntries::*text = nullptr;
    bool ParameterEntries::*on = nullptr;
};

// In the order they are written.
constexpr std::array kKeys{
    Key{u"Format", Kind::Format},
    Key{u"anr1", Kind::CallNumber, &ParameterEntries::anr1},
    Key{u"anr2", Kind::CallNumber, &ParameterEntries::anr2},
    Key{u"abt2", Kind::Number, &ParameterEntries::abt2},
    Key{u"abt3", Kind::Number, &ParameterEntries::abt3},
    Key{u"tsna", Kind::Number, &ParameterEntries::tsna},
    Key{u"feld", Kind::Number, &ParameterEntries::feld},
    Key{u"tlage", Kind::Number, &ParameterEntries::tlage},
    Key{u"truhe", Kind::Number, &ParameterEntries::truhe},
    Key{u"o_alarm", Kind::Switch, nullptr, &ParameterEntries::alarm},
    Key{u"o_lage", Kind::Switch, nullptr, &ParameterEntries::lage},
    Key{u"o_ruhe", Kind::Switch, nullptr, &ParameterEntries::ruhe},
    Key{u"o_rscan", Kind::Switch, nullptr, &ParameterEntries::rscan},
};

constexpr QStringView kSection = u"Parameter";
constexpr QStringView kOn = u"Ein";
constexpr QStringView kOff = u"Aus";
constexpr QByteArrayView kByteOrderMark = "\xEF\xBB\xBF";
// A line without "=" is named by its text, cut to a length a message box can show.
constexpr qsizetype kLongestShownLine = 40;

bool isBlank(QChar c) {
    return c == u' ' || c == u'\t';
}

// Only blanks and tabs: every other character a call number may hold stays.
QStringView trimBlanks(QStringView text) {
    while (!text.isEmpty() && isBlank(text.front()))
        text = text.sliced(1);
    while (!text.isEmpty() && isBlank(text.back()))
        text.chop(1);
    return text;
}

bool needsQuotes(const QString& value) {
    return !value.isEmpty() &&
           (isBlank(value.front()) || isBlank(value.back()) || value.front() == u'"');
}

QString quoted(const QString& value) {
    QString text = QStringLiteral("\"");
    for (QChar c : value) {
        if (c == u'"' || c == u'\\')
            text += u'\\';
        text += c;
    }
    return text + u'"';
}

// The value between double quotes with \" and \\ resolved; nothing when the
// quotes are not closed at the end or a backslash escapes anything else.
std::optional<QString> unquoted(QStringView value) {
    QString text;
    for (qsizetype i = 1; i < value.size(); ++i) {
        const QChar c = value[i];
        if (c == u'"')
            return i == value.size() - 1 ? std::optional(text) : std::nullopt;
        if (c == u'\\') {
            if (++i == value.size() || (value[i] != u'"' && value[i] != u'\\'))
                return std::nullopt;
        }
        text += value[i];
    }
    return std::nullopt;
}

QString writtenValue(const Key& key, const ParameterEntries& entries) {
    switch (key.kind) {
    case Kind::Format:
        return QString::number(kParameterFileFormat);
    case Kind::CallNumber: {
        const QString& callNumber = entries.*key.text;
        return needsQuotes(callNumber) ? quoted(callNumber) : callNumber;
    }
    case Kind::Number:
        return entries.*key.text;
    case Kind::Switch:
        return (entries.*key.on ? kOn : kOff).toString();
    }
    return {};
}

bool plainWholeNumber(const QString& value) {
    return !value.isEmpty() && std::all_of(value.cbegin(), value.cend(),
                                           [](QChar c) { return c >= u'0' && c <= u'9'; });
}

// Empty when the send would take the value.
QString valueProblem(Kind kind, const QString& value) {
    switch (kind) {
    case Kind::Format:
        return value == QString::number(kParameterFileFormat)
                   ? QString()
                   : QStringLiteral("Formatversion \"%1\" wird nicht unterstützt (erwartet %2)")
                         .arg(value)
                         .arg(kParameterFileFormat);
    case Kind::CallNumber:
        return callNumberRefusal({value});
    case Kind::Number:
        return plainWholeNumber(value) ? QString() : QStringLiteral("keine ganze Zahl");
    case Kind::Switch:
        return value == kOn || value == kOff ? QString()
                                             : QStringLiteral("nur \"Ein\" oder \"Aus\" erlaubt");
    }
    return {};
}

QString shownLine(QStringView line) {
    return line.size() <= kLongestShownLine ? line.toString()
                                            : line.left(kLongestShownLine).toString() + u'…';
}

QString tooLarge() {
    return QStringLiteral("größer als %1 KiB").arg(kLargestParameterFile / 1024);
}

// Reads a file line by line, keeping the value of each key, and stops at the
// first line that cannot be taken.
class Reader {
public:
    std::variant<ParameterEntries, ParameterFileProblem> read(QByteArrayView text) {
        if (text.startsWith(kByteOrderMark))
            text = text.sliced(kByteOrderMark.size());
        while (!text.isEmpty()) {
            qsizetype end = text.indexOf('\n');
            if (end < 0)
                end = text.size();
            QByteArrayView line = text.first(end);
            if (line.endsWith('\r'))
                line.chop(1);
            if (std::optional<ParameterFileProblem> problem = take(line))
                return *problem;
            text = text.sliced(std::min(end + 1, text.size()));
        }
        return entries();
    }

private:
    std::optional<ParameterFileProblem> take(QByteArrayView bytes) {
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom |
                                                         QStringDecoder::Flag::Stateless);
        const QString decoded = decoder.decode(bytes);
        const QStringView line = trimBlanks(decoded);
        if (line.isEmpty() || line.startsWith(u';') || line.startsWith(u'#'))
            return std::nullopt;
        if (line.startsWith(u'[') && line.endsWith(u']')) {
            inSection_ = trimBlanks(line.sliced(1).chopped(1)) == kSection;
            return std::nullopt;
        }
        const qsizetype equals = line.indexOf(u'=');
        if (equals < 0)
            return ParameterFileProblem{shownLine(line), QStringLiteral("Zeile ohne \"=\"")};
        const QString key = trimBlanks(line.first(equals)).toString();
        if (key.isEmpty())
            return ParameterFileProblem{shownLine(line), QStringLiteral("Zeile ohne Schlüssel")};
        const auto refuse = [&key](const QString& reason) {
            return ParameterFileProblem{shownLine(key), reason};
        };
        if (decoder.hasError())
            return refuse(QStringLiteral("kein gültiges UTF-8"));
        if (!inSection_)
            return refuse(QStringLiteral("außerhalb des Abschnitts [%1]").arg(kSection));
        const auto found = std::find_if(kKeys.cbegin(), kKeys.cend(),
                                        [&key](const Key& known) { return key == known.name; });
        if (found == kKeys.cend())
            return refuse(QStringLiteral("unbekannter Schlüssel"));
        std::optional<QString>& value = values_[std::size_t(found - kKeys.cbegin())];
        if (value)
            return refuse(QStringLiteral("mehrfach angegeben"));

        const QStringView written = trimBlanks(line.sliced(equals + 1));
        value = written.startsWith(u'"') ? unquoted(written) : written.toString();
        if (!value)
            return refuse(QStringLiteral("Anführungszeichen nicht richtig geschlossen"));
        if (const QString problem = valueProblem(found->kind, *value); !problem.isEmpty())
            return refuse(problem);
        return std::nullopt;
    }

    std::variant<ParameterEntries, ParameterFileProblem> entries() const {
        ParameterEntries entries;
        for (std::size_t i = 0; i < kKeys.size(); ++i) {
            const Key& key = kKeys[i];
            if (!values_[i])
                return ParameterFileProblem{QString::fromUtf16(key.name), QStringLiteral("fehlt")};
            if (key.text)
                entries.*key.text = *values_[i];
            if (key.on)
                entries.*key.on = *values_[i] == kOn;
        }
        return entries;
    }

    bool inSection_ = false;
    std::array<std::optional<QString>, kKeys.size()> values_;
};

QString problemText(const ParameterFileProblem& problem) {
    return problem.key.isEmpty() ? problem.reason
                                 : QStringLiteral("%1: %2").arg(problem.key, problem.reason);
}

} // namespace

QByteArray parameterFileText(const ParameterEntries& entries) {
    const ParameterEntries written = corrected(entries);
    QString text = QStringLiteral("[%1]\n").arg(kSection);
    for (const Key& key : kKeys)
        text += QString::fromUtf16(key.name) + u'=' + writtenValue(key, written) + u'\n';
    return text.toUtf8();
}

std::variant<ParameterEntries, ParameterFileProblem> parseParameterFile(const QByteArray& text) {
    if (text.size() > kLargestParameterFile)
        return ParameterFileProblem{QString(), tooLarge()};
    return Reader().read(text);
}

LoadedParameterFile loadParameterFile(const QString& path) {
    const QFileInfo info(path);
    const auto refuse = [&info](const QString& reason) {
        return LoadedParameterFile{std::nullopt,
                                   QStringLiteral("Parameterdatei \"%1\" nicht geladen: %2")
                                       .arg(info.absoluteFilePath(), reason)};
    };
    if (!info.exists())
        return refuse(QStringLiteral("Datei nicht gefunden"));
    if (info.isDir())
        return refuse(QStringLiteral("ist ein Verzeichnis"));
    if (info.size() > kLargestParameterFile)
        return refuse(tooLarge());
    QFile file(info.absoluteFilePath());
    if (!file.open(QIODevice::ReadOnly))
        return refuse(QStringLiteral("Datei nicht lesbar"));
    // One byte more than allowed shows a file that grew, or one that tells no size.
    const QByteArray text = file.read(kLargestParameterFile + 1);
    if (file.error() != QFileDevice::NoError)
        return refuse(QStringLiteral("Datei nicht lesbar"));

    auto parsed = parseParameterFile(text);
    if (auto* problem = std::get_if<ParameterFileProblem>(&parsed))
        return refuse(problemText(*problem));
    return {std::get<ParameterEntries>(std::move(parsed)), QString()};
}

QString saveParameterFile(const QString& path, const ParameterEntries& entries) {
    const QString fullPath = QFileInfo(path).absoluteFilePath();
    const auto refusal = [&fullPath](const QString& reason) {
        return QStringLiteral("Parameterdatei \"%1\" nicht gespeichert: %2").arg(fullPath, reason);
    };
    for (const auto& [key, callNumber] :
         {std::pair{u"anr1", &entries.anr1}, std::pair{u"anr2", &entries.anr2}}) {
        if (const QString problem = callNumberRefusal({*callNumber}); !problem.isEmpty())
            return refusal(problemText({QString::fromUtf16(key), problem}));
    }
    QSaveFile file(fullPath);
    if (!file.open(QIODevice::WriteOnly))
        return refusal(QStringLiteral("Datei nicht beschreibbar"));
    const QByteArray text = parameterFileText(entries);
    if (file.write(text) != text.size() || !file.commit())
        return refusal(QStringLiteral("Schreiben fehlgeschlagen"));
    return {};
}

} // namespace params
