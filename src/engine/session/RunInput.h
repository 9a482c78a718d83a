#pragma once

#include "engine/params/ParameterRecord.h"
#include "engine/record/ExitCode.h"
#include "engine/session/Invocation.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <variant>

// What a run sends, read and checked once before any port is touched: the
// parameter set of write and diff, the list of list, and the file they came
// from for the production record.
struct RunInput {
    params::ParameterEntries entries;
    QList<QByteArray> listLines;
    QString fileName;
    QString fileSha256;
};

struct InputProblem {
    ExitCode code;
    QString message; // German, naming the file
};

std::variant<RunInput, InputProblem> readRunInput(const session::Invocation& invocation);
