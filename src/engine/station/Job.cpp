/*
 * Loads a station job from its INI file and turns it into a write. The strict INI reader checks
 * each key against `kKeys`, each with its own problem function, and Option is then checked against
 * Kennung. Relative paths are resolved against the job file's folder. The parameter file is loaded
 * and hashed, and any refusal along the way becomes a single message naming the job file.
 * `writeOf()` and `inputOf()` then derive the write invocation and its run input from the loaded
 * job.
 */
#include "engine/station/Job.h"

#include "engine/params/ParameterFile.h"
#include "engine/params/StrictIni.h"
#include "engine/platform/PortNumbers.h"
#include "engine/record/Origin.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <array>
#include <variant>

namespace station {
namespace {

constexpr QStringView kSection = u"Auftrag";
constexpr QStringView kKeep = u"behalten";
constexpr QStringView kNext = u"naechste";
constexpr QStringView kYes = u"ja";
constexpr QStringView kNo = u"nein";
constexpr QStringView kOptionLetters = u"BMD";

// The problem text every check gives for an empty value.
QString empty() {
    return QStringLiteral("leer");
}

QString formatProblem(const QString& value) {
    return ini::formatProblem(value, kJobFileFormat);
}

// The name goes into every row and onto terminals that list them.
QString nameProblem(const QString& value) {
    if (value.isEmpty())
        return empty();
    // Tabs and newlines are control characters too, so a name with a tab is refused.
    const bool control = std::any_of(value.cbegin(), value.cend(),
                                     [](QChar c) { return c.category() == QChar::Other_Control; });
    return control ? QStringLiteral("Steuerzeichen nicht erlaubt") : QString();
}

QString pathProblem(const QString& value) {
    return value.isEmpty() ? empty() : QString();
}

QString identityProblem(const QString& value) {
    return value == kKeep || value == kNext
               ? QString()
               : QStringLiteral("nur \"%1\" oder \"%2\" erlaubt").arg(kKeep, kNext);
}

QString optionProblem(const QString& value) {
    // Exactly one character, case-sensitive: "B" passes, while "b" and "BM" are refused.
    return value.size() == 1 && kOptionLetters.contains(value.front())
               ? QString()
               : QStringLiteral("nur B, M oder D erlaubt");
}

QString portsProblem(const QString& value) {
    if (value.isEmpty())
        return empty();
    // portNumbers() gives either a list of numbers or a problem text; only the text matters here.
    const auto numbers = portmap::portNumbers({value});
    const auto* problem = std::get_if<QString>(&numbers);
    return problem ? *problem : QString();
}

QString recordProblem(const QString& value) {
    return value.isEmpty() ? empty() : record::parseLocation(value).refusal;
}

QString verifyProblem(const QString& value) {
    return value == kYes || value == kNo
               ? QString()
               : QStringLiteral("nur \"%1\" oder \"%2\" erlaubt").arg(kYes, kNo);
}

// The enumerators must follow the order of `kKeys`, since values are looked up by position.
enum KeyIndex : std::size_t {
    Format,
    Name,
    ParameterFile,
    Identity,
    Option,
    Ports,
    Record,
    Verify
};

// Only Option and Protokoll pass false; these are the only values the code below tests for
// presence, while every other value is dereferenced directly.
constexpr std::array kKeys{
    ini::Key{u"Format", &formatProblem},           ini::Key{u"Name", &nameProblem},
    ini::Key{u"Parameterdatei", &pathProblem},     ini::Key{u"Kennung", &identityProblem},
    ini::Key{u"Option", &optionProblem, false},    ini::Key{u"Ports", &portsProblem},
    ini::Key{u"Protokoll", &recordProblem, false}, ini::Key{u"Pruefen", &verifyProblem},
};

// Option belongs to Kennung=naechste alone; checked once both are read.
std::optional<ini::Problem> optionAgainstIdentity(const ini::Values& values) {
    const QString option = kKeys[Option].name.toString();
    // Kennung has already passed identityProblem(), so it is present and is either "behalten" or
    // "naechste".
    const bool next = *values[Identity] == kNext;
    if (next && !values[Option])
        return ini::Problem{option,
                            QStringLiteral("fehlt (Kennung=%1 braucht B, M oder D)").arg(kNext)};
    // Kennung=behalten with Option=B is refused as "gilt nur mit Kennung=naechste".
    if (!next && values[Option])
        return ini::Problem{option, QStringLiteral("gilt nur mit Kennung=%1").arg(kNext)};
    return std::nullopt;
}

// A relative file path names a file beside the job file.
QString besideJob(const QDir& folder, const QString& path) {
    // An absolute path is kept as it is, and cleanPath folds "..": folder /srv/jobs with
    // ../p/krn11b.ini gives /srv/p/krn11b.ini.
    return QDir::cleanPath(folder.absoluteFilePath(path));
}

record::Location recordBesideJob(const QDir& folder, const QString& text) {
    // recordProblem() has already accepted this text, so the parsed location is present; only a
    // file location is moved beside the job, and a server location stays as given.
    record::Location location = *record::parseLocation(text).location;
    if (location.kind == record::Location::Kind::File)
        location.path = besideJob(folder, location.path);
    return location;
}

Job jobOf(const ini::Values& values, const QDir& folder) {
    Job job;
    job.name = *values[Name];
    job.parameterFile = besideJob(folder, *values[ParameterFile]);
    if (values[Option])
        job.numberedOption = values[Option]->front();
    // portsProblem() has already accepted this text, so the list alternative is the one held.
    job.ports = std::get<QList<int>>(portmap::portNumbers({*values[Ports]}));
    if (values[Record])
        job.record = recordBesideJob(folder, *values[Record]);
    job.verify = *values[Verify] == kYes;
    return job;
}

} // namespace

LoadedJob loadJob(const QString& path) {
    const QFileInfo info(path);
    const QString fullPath = info.absoluteFilePath();
    const auto refuse = [&fullPath](const QString& reason) {
        return LoadedJob{std::nullopt,
                         QStringLiteral("Auftrag \"%1\" nicht geladen: %2").arg(fullPath, reason)};
    };
    // The size limit is checked before the bytes are read.
    auto bytes = ini::fileBytes(fullPath, kLargestJobFile);
    if (const auto* reason = std::get_if<QString>(&bytes))
        return refuse(*reason);
    const auto read = ini::read(std::get<QByteArray>(bytes), {kSection, kKeys, kLargestJobFile});
    if (const auto* problem = std::get_if<ini::Problem>(&read))
        return refuse(ini::problemText(*problem));
    const ini::Values& values = std::get<ini::Values>(read);
    // This cross-check runs only after every key has passed alone, so `values` holds Kennung for
    // it.
    if (std::optional<ini::Problem> problem = optionAgainstIdentity(values))
        return refuse(ini::problemText(*problem));

    Job job = jobOf(values, info.absoluteDir());
    job.file = fullPath;
    // The parameter file's own message names it and its first bad key.
    const params::LoadedParameterFile parameters = params::loadParameterFile(job.parameterFile);
    if (!parameters.entries)
        return refuse(parameters.refusal);
    job.parameters = *parameters.entries;
    // The hash is taken over the text the parameter loader read, so it matches the entries sent.
    job.parameterFileSha256 = record::bytesSha256(parameters.text);
    return {std::move(job), QString()};
}

session::Invocation writeOf(const Job& job) {
    session::Invocation write;
    write.command = session::Command::Write;
    write.file = job.parameterFile;
    write.numberedOption = job.numberedOption;
    write.record = job.record;
    write.verify = job.verify;
    write.job = job.name;
    // The ports are cleared first, so the job's port numbers are the only ones, each with an empty
    // name.
    write.ports.clear();
    for (int number : job.ports)
        write.ports.append(session::Port{number, QString()});
    return write;
}

RunInput inputOf(const Job& job) {
    RunInput input;
    input.entries = job.parameters;
    // Only the file's name is kept, without its folder.
    input.fileName = QFileInfo(job.parameterFile).fileName();
    input.fileSha256 = job.parameterFileSha256;
    return input;
}

} // namespace station
