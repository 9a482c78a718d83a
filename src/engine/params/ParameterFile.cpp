/*
 * Maps ParameterEntries to and from a one-section INI text through a single key table, kKeys,
 * whose order fixes both the order keys are written in and the index of each value ini::read
 * returns. Writing corrects the entries first and emits every key of the table. Reading hands the
 * table's names, each with the check for its kind, to ini::read, then copies the checked values
 * into entries by index. Loading and saving wrap this with German refusal messages that name the
 * file's full path.
 */
#include "engine/params/ParameterFile.h"

#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <array>

namespace params {
namespace {

enum class Kind { Format, CallNumber, Number, Switch };

// For call numbers and numbers `text` points at a QString member, for switches `on` points at a
// bool member; Format has neither, so entriesOf skips it and writtenValue writes the format
// constant.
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

QString writtenValue(const Key& key, const ParameterEntries& entries) {
    switch (key.kind) {
    case Kind::Format:
        return QString::number(kParameterFileFormat);
    case Kind::CallNumber:
        return ini::writtenValue(entries.*key.text);
    case Kind::Number:
        return entries.*key.text;
    case Kind::Switch:
        return (entries.*key.on ? kOn : kOff).toString();
    }
    // Reached only for a Kind value outside the four handled above.
    return {};
}

QString formatProblem(const QString& value) {
    return ini::formatProblem(value, kParameterFileFormat);
}

QString callNumberProblem(const QString& value) {
    return callNumberRefusal({value});
}

// Digits only, with no range check: "007" and "99999" pass, while "", "-1", "+5" and " 5" are
// refused.
QString numberProblem(const QString& value) {
    const bool plainWholeNumber =
        !value.isEmpty() &&
        std::all_of(value.cbegin(), value.cend(), [](QChar c) { return c >= u'0' && c <= u'9'; });
    return plainWholeNumber ? QString() : QStringLiteral("keine ganze Zahl");
}

// The comparison is exact and case-sensitive, so "ein" or "Ein " is refused.
QString switchProblem(const QString& value) {
    return value == kOn || value == kOff ? QString()
                                         : QStringLiteral("nur \"Ein\" oder \"Aus\" erlaubt");
}

// Each value is checked as the send would check it: a file the send would
// refuse is refused on loading.
auto checkOf(Kind kind) -> QString (*)(const QString&) {
    switch (kind) {
    case Kind::Format:
        return &formatProblem;
    case Kind::CallNumber:
        return &callNumberProblem;
    case Kind::Number:
        return &numberProblem;
    case Kind::Switch:
        return &switchProblem;
    }
    return nullptr;
}

// Built once on the first call. Index i here pairs with kKeys[i], which entriesOf relies on when
// it reads values[i].
const std::array<ini::Key, kKeys.size()>& iniKeys() {
    static const auto keys = [] {
        std::array<ini::Key, kKeys.size()> keys;
        for (std::size_t i = 0; i < kKeys.size(); ++i)
            keys[i] = {kKeys[i].name, checkOf(kKeys[i].kind)};
        return keys;
    }();
    return keys;
}

ParameterEntries entriesOf(const ini::Values& values) {
    ParameterEntries entries;
    for (std::size_t i = 0; i < kKeys.size(); ++i) {
        const Key& key = kKeys[i];
        if (key.text)
            entries.*key.text = *values[i];
        if (key.on)
            entries.*key.on = *values[i] == kOn;
    }
    return entries;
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
    // A problem with any key stops the parse before an entry is built, so the caller gets either
    // all entries or none.
    auto read = ini::read(text, {kSection, iniKeys(), kLargestParameterFile});
    if (auto* problem = std::get_if<ini::Problem>(&read))
        return *problem;
    return entriesOf(std::get<ini::Values>(read));
}

LoadedParameterFile loadParameterFile(const QString& path) {
    const QString fullPath = QFileInfo(path).absoluteFilePath();
    const auto refuse = [&fullPath](const QString& reason) {
        return LoadedParameterFile{
            std::nullopt,
            QStringLiteral("Parameterdatei \"%1\" nicht geladen: %2").arg(fullPath, reason),
            QByteArray()};
    };
    auto bytes = ini::fileBytes(fullPath, kLargestParameterFile);
    if (auto* reason = std::get_if<QString>(&bytes))
        return refuse(*reason);
    // Moved out of the variant and returned with the entries, so the caller gets the exact bytes
    // that were parsed without reading the file again.
    QByteArray text = std::get<QByteArray>(std::move(bytes));
    auto parsed = parseParameterFile(text);
    if (auto* problem = std::get_if<ParameterFileProblem>(&parsed))
        return refuse(ini::problemText(*problem));
    return {std::get<ParameterEntries>(std::move(parsed)), QString(), std::move(text)};
}

QString saveParameterFile(const QString& path, const ParameterEntries& entries) {
    const QString fullPath = QFileInfo(path).absoluteFilePath();
    const auto refusal = [&fullPath](const QString& reason) {
        return QStringLiteral("Parameterdatei \"%1\" nicht gespeichert: %2").arg(fullPath, reason);
    };
    // Both call numbers are checked before the file is opened, so a refused number leaves an
    // existing file untouched; the problem is reported under its key, as a load would report it.
    for (const auto& [key, callNumber] :
         {std::pair{u"anr1", &entries.anr1}, std::pair{u"anr2", &entries.anr2}}) {
        if (const QString problem = callNumberRefusal({*callNumber}); !problem.isEmpty())
            return refusal(ini::problemText({QString::fromUtf16(key), problem}));
    }
    // QSaveFile replaces the target only on commit(), so a short write or a failed commit leaves
    // any earlier file as it was.
    QSaveFile file(fullPath);
    if (!file.open(QIODevice::WriteOnly))
        return refusal(QStringLiteral("Datei nicht beschreibbar"));
    const QByteArray text = parameterFileText(entries);
    if (file.write(text) != text.size() || !file.commit())
        return refusal(QStringLiteral("Schreiben fehlgeschlagen"));
    return {};
}

} // namespace params
