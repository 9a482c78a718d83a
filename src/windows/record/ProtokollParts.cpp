/*
 * Loads the chart and workbook module on the first call and hands out its table of functions.
 * protokollParts keeps the result of load in a function-local static, so the search runs only
 * once, and every later call returns the same pointer and problem text, even after a failure. load
 * tries each path from moduleCandidates in turn and stops at the first whose exported function
 * resolves.
 */
#include "windows/record/ProtokollParts.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLibrary>

namespace record {
namespace {

// The module's one exported function, extern "C" so its name is plain.
using PartsFunction = const ProtokollParts* (*)();
constexpr char kPartsFunction[] = "krnProtokollParts";

struct Loaded {
    const ProtokollParts* parts = nullptr;
    QString problem;
};

QStringList moduleCandidates() {
    const QString besideProgram = QCoreApplication::applicationDirPath();
    const QString name = QStringLiteral(KRN_PROTOKOLL_MODULE);
    return {besideProgram + QLatin1Char('/') + name,
            QDir::cleanPath(besideProgram + QStringLiteral("/" KRN_MODULE_DIR_FROM_PROGRAM "/") +
                            name)};
}

Loaded load() {
    QString lastError;
    for (const QString& file : moduleCandidates()) {
        // A missing file leaves lastError untouched, so if no candidate exists the problem says
        // "nicht gefunden" rather than "nicht ladbar".
        if (!QFile::exists(file))
            continue;
        // Never unloaded: the windows it made live on.
        QLibrary library(file);
        if (auto function = reinterpret_cast<PartsFunction>(library.resolve(kPartsFunction)))
            return {function(), QString()};
        lastError = library.errorString();
    }
    const QString name = QStringLiteral(KRN_PROTOKOLL_MODULE);
    return {nullptr, lastError.isEmpty()
                         ? QStringLiteral("Programmteil %1 nicht gefunden").arg(name)
                         : QStringLiteral("Programmteil %1 nicht ladbar: %2").arg(name, lastError)};
}

} // namespace

const ProtokollParts* protokollParts(QString* problem) {
    // Initialised once, even across threads; a failed load is remembered too, so a module put in
    // place later is found only after the program restarts.
    static const Loaded loaded = load();
    if (problem)
        *problem = loaded.problem;
    return loaded.parts;
}

} // namespace record
