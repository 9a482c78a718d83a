#pragma once

#include "engine/link/ServiceCommands.h"
#include "engine/params/ParameterRecord.h"
#include "engine/session/Invocation.h"
#include "engine/session/RunInput.h"

#include <QByteArray>
#include <QChar>
#include <QList>
#include <QString>

#include <optional>
#include <variant>

// What one handset's run does, as a value: krn-pp makes it of its command
// line, the station of its job. The run reads everything it needs from here.
namespace jobs {

struct Identify {};
struct Read {};
// The handset's set compared with this one.
struct Diff {
    params::ParameterEntries entries;
};
struct Write {
    params::ParameterEntries entries;
    // The identity the handset is given; empty: it keeps its own.
    QString identity;
    // Set: the next free number of the record's range for this option letter.
    std::optional<QChar> numberedOption;
    // Read the handset back and compare once it acknowledged.
    bool verify = true;
    // A station's job, named in every row.
    QString jobName;
};
struct SendList {
    QString colour;
    QString time;
    QList<QByteArray> lines;
};
struct Service {
    service::Command command;
};
struct Calibrate {};
struct Register {
    QByteArray pin;
};

using What = std::variant<Identify, Read, Diff, Write, SendList, Service, Calibrate, Register>;

} // namespace jobs

namespace session {

struct HandsetJob {
    jobs::What what;
    // The file the set or list came from, for the production record.
    QString fileName;
    QString fileSha256;
};

// The job a krn-pp command stands for on each handset; nothing for the
// commands that reach no handset.
std::optional<HandsetJob> handsetJob(const Invocation& invocation, const RunInput& input);
// How the production record names the job's run: "read", "write --identity
// …", "service rest", …
QString commandOf(const HandsetJob& job);
// The registration's PIN, never shown; empty for any other job.
QByteArray secretOf(const HandsetJob& job);

} // namespace session
