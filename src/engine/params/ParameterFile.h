#pragma once

#include "engine/params/ParameterRecord.h"
#include "engine/params/StrictIni.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <variant>

// Parameter files: the parameter window's entries kept in a small INI text
// file, so a technician can give several handsets the same set.
//
//   [Parameter]
//   Format=1
//   anr1=0123456
//   ...
//   o_rscan=Ein
//
// One key per entry, named like the entry; switches "Ein" or "Aus"; the serial
// number is not kept. Read as every strict INI file is (see StrictIni.h).
namespace params {

inline constexpr int kParameterFileFormat = 1;

// Larger files are refused without being read.
inline constexpr qsizetype kLargestParameterFile = 64 * 1024;

// The file's whole text, UTF-8, LF line ends. The numeric entries are written
// as corrected() gives them, so whatever the window holds, the file loads
// back and yields the same "P:" record. snr is not written. A call number is
// written in double quotes when blanks around it would otherwise be lost or
// it starts with a quote; the call numbers must pass callNumberValid() (see
// saveParameterFile()).
QByteArray parameterFileText(const ParameterEntries& entries);

// Why a file was refused: the first bad key and a German reason.
using ParameterFileProblem = ini::Problem;

// Parses a file's text. On success the entries, snr empty. Numeric values must
// be plain whole numbers but may lie outside their ranges: the send corrects
// them as it corrects typed entries.
std::variant<ParameterEntries, ParameterFileProblem> parseParameterFile(const QByteArray& text);

// Reads and parses a file: the entries and the bytes they were read from, or
// a German message naming the file (full path) and the first bad key.
struct LoadedParameterFile {
    std::optional<ParameterEntries> entries;
    QString refusal;
    QByteArray text;
};
LoadedParameterFile loadParameterFile(const QString& path);

// Writes the file whole or not at all. Empty on success, else a German message
// naming the file and the reason. Entries whose call numbers the send would
// refuse are not written: the file could not be loaded again.
QString saveParameterFile(const QString& path, const ParameterEntries& entries);

} // namespace params
