#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <optional>
#include <span>
#include <variant>
#include <vector>

// The strict reading of the tool's small INI files (parameter files, the
// station's job files), so that an engineer's file is taken whole or refused
// whole, for the same reasons and in the same words:
//
//  - UTF-8, a byte order mark at the start, LF or CR LF line ends;
//  - blank lines and lines starting with ";" or "#" are left out;
//  - blanks around keys and values do not count; a value in double quotes
//    keeps them, with \" for a quote and \\ for a backslash inside;
//  - every key stands in the one section, known, at most once; a required
//    key must be there;
//  - a file larger than its limit is refused unread.
namespace ini {

// Why a file was refused: the first bad key in file order (a missing key once
// the whole file was read; empty for a problem of the whole file) and a
// German reason.
struct Problem {
    QString key;
    QString reason;
};

// "key: reason", or the reason alone for the whole file.
QString problemText(const Problem& problem);

// A key the file may hold. check gives a German reason for a value it cannot
// take, an empty text for one it takes; without check any value is taken.
struct Key {
    QStringView name;
    QString (*check)(const QString& value) = nullptr;
    bool required = true;
};

// The value of each key, in the order of the keys; nothing for an optional
// key the file leaves out.
using Values = std::vector<std::optional<QString>>;

// What a kind of file looks like.
struct Layout {
    QStringView section;
    std::span<const Key> keys;
    qsizetype largest = 0; // bytes
};

std::variant<Values, Problem> read(QByteArrayView text, const Layout& layout);

// The bytes of a file of at most `largest` bytes, or a German reason
// ("Datei nicht gefunden", "ist ein Verzeichnis", "größer als 64 KiB", "Datei
// nicht lesbar").
std::variant<QByteArray, QString> fileBytes(const QString& path, qsizetype largest);

// The reason for a file beyond its limit: "größer als 64 KiB".
QString tooLarge(qsizetype largest);

// The reason for a "Format" value other than the version this tool reads;
// empty for that version.
QString formatProblem(const QString& value, int version);

// A value as written to a file: in double quotes when blanks around it would
// otherwise be lost or it starts with a quote, so that read() gives it back.
QString writtenValue(const QString& value);

} // namespace ini
