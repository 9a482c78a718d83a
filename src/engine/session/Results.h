#pragma once

#include "engine/params/ParameterRecord.h"
#include "engine/record/ExitCode.h"

#include <QList>
#include <QMap>
#include <QString>

#include <span>
#include <variant>

// What a run found or did, as values: krn-pp prints them on standard output,
// a script reads them there.
namespace session {

// identify: the identity and its option letter.
struct IdentityFound {
    QString identity;
    QString option;
};
// read: the parameter set the handset holds.
struct ParametersFound {
    QString identity;
    params::ParameterEntries entries;
};
// diff: the keys whose values differ, none when the handset holds the file.
struct Differing {
    QList<params::Difference> differences;
};
// A send acknowledged (or read back the same), as the link says it.
struct Succeeded {
    QString text;
};
// calibrate: the value the handset measured.
struct CalibrationValue {
    int value = 0;
};
// register: a line of the radio module's answer, the PIN hidden.
struct RadioLine {
    QByteArray line;
};
// A station's handset, written and checked or failed; `identity` is empty
// when it had none readable.
struct HandsetDone {
    int port = 0;
    QString identity;
    bool passed = false;
    QString reason;
};
// Several ports: how many ended with which status.
struct PortsSummed {
    int ports = 0;
    QMap<ExitCode, int> statuses;
};

using Result = std::variant<IdentityFound, ParametersFound, Differing, Succeeded, CalibrationValue,
                            RadioLine, HandsetDone, PortsSummed>;

// Where a run's results go. A result that could not be shown (output closed,
// disk full, reader gone) is remembered and makes the run fail.
class Results {
public:
    virtual ~Results() = default;

    // `place`: the port the results are about when a run talks to several,
    // empty otherwise. Shown together, at once: they must have arrived before
    // the status says so.
    virtual void show(const QString& place, std::span<const Result> results) = 0;
    virtual bool failed() const = 0;
    // Why, in German.
    virtual QString problem() const = 0;

    void show(const QString& place, const Result& result) { show(place, {&result, 1}); }
};

// The results of a run whose owner shows them its own way.
class DroppedResults final : public Results {
public:
    void show(const QString&, std::span<const Result>) override {}
    bool failed() const override { return false; }
    QString problem() const override { return {}; }
};

} // namespace session
