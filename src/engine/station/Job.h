#pragma once

#include "engine/params/ParameterRecord.h"
#include "engine/record/Location.h"
#include "engine/session/Invocation.h"
#include "engine/session/RunInput.h"

#include <QChar>
#include <QList>
#include <QString>

#include <optional>

// The station's job ("Auftrag"): what a station writes to the handsets in its
// cradles, unattended, prepared once by an engineer in a small INI file and
// read as strictly as a parameter file (see StrictIni.h):
//
//   [Auftrag]
//   Format=1
//   Name=Linie 3 KRN11 B
//   Parameterdatei=krn11b.ini
//   Kennung=naechste
//   Option=B
//   Ports=1-8
//   Protokoll=postgresql://krn@10.0.0.5:5432/linie
//   Pruefen=ja
//
// Kennung "behalten" keeps each handset's identity, "naechste" gives it the
// next free number of Option's range, as krn-pp's --identity next --option.
// Option (B, M or D) is required with "naechste" and refused with
// "behalten"; Protokoll may be left out for the default file. Relative file
// paths are taken from the job file's folder, so a job and its parameter file
// move together.
namespace station {

inline constexpr int kJobFileFormat = 1;

// Larger files are refused without being read.
inline constexpr qsizetype kLargestJobFile = 64 * 1024;

struct Job {
    // The job file, full path.
    QString file;
    QString name;
    // Full path.
    QString parameterFile;
    params::ParameterEntries parameters;
    // Of the parameter file's bytes as they were read, 64 lower-case hex
    // digits: each row the station keeps carries it with the job's name.
    QString parameterFileSha256;
    // Kennung=naechste: the option letter whose range numbers the handsets;
    // nothing for Kennung=behalten.
    std::optional<QChar> numberedOption;
    QList<int> ports;
    // Nothing: the default file.
    std::optional<record::Location> record;
    // Read each handset back after writing and compare.
    bool verify = true;
};

// The job, or a German message naming the job file (full path) and the first
// bad key; a parameter file that is refused refuses the job with its reason.
struct LoadedJob {
    std::optional<Job> job;
    QString refusal;
};
LoadedJob loadJob(const QString& path);

// What the station does on each handset placed: krn-pp's write of the job's
// parameter file, with its identity, record and check.
session::Invocation writeOf(const Job& job);
// What that write sends and names in its rows: the parameter set as the job
// read and checked it, with that read's hash.
RunInput inputOf(const Job& job);

} // namespace station
