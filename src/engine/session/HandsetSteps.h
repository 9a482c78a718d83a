#pragma once

#include "engine/link/DeviceLink.h"
#include "engine/operations/SendRun.h"
#include "engine/params/ParameterRecord.h"
#include "engine/record/ExitCode.h"
#include "engine/record/ProductionRecord.h"
#include "engine/session/Results.h"

#include <QByteArray>
#include <QString>

#include <functional>

namespace session {

// What a handset's run lends the job it carries out: the link, the waits for
// its exchanges, the rows and the results. Each job (Jobs.h) is a function
// over these steps; the run keeps the port, the deadlines and the record.
class HandsetSteps {
public:
    using EndedThen = std::function<void(const exchange::Ended&)>;
    using IdentityThen = std::function<void(const params::CheckedReply&)>;

    virtual ~HandsetSteps() = default;

    virtual DeviceLink& link() = 0;
    // What the connections of a job to the link live with.
    virtual QObject& context() = 0;

    // The handset's identity reply, judged strictly: `then` hears a valid
    // one, anything else ends the run.
    virtual void askIdentity(IdentityThen then) = 0;
    // After a send routine: `then` hears the outcome of the exchange it
    // started; nothing handed to the port ends the run.
    virtual void expect(bool handedToPort, EndedThen then) = 0;
    // Has the begun row of `intent` committed before the first frame that can
    // change the handset (`frame`) goes out with `send`.
    virtual void beginChanging(operations::SendIntent intent, const QByteArray& frame,
                               std::function<void()> send) = 0;

    // What the rows say of the handset: the identity it had, what a run that
    // changes nothing read (before and after alike), what a read-back found.
    virtual void handsetWas(const QString& identity) = 0;
    virtual void handsetRead(const QString& identity) = 0;
    virtual void handsetReadBack(const QString& identity) = 0;
    // How the run's rows name its command.
    virtual QString command() const = 0;
    // The id of the run's row, which a number taken for it names.
    virtual QString runId() const = 0;

    // Shown once the run's row is kept.
    virtual void found(Result result) = 0;
    // Shown at once (the radio module's lines as they come).
    virtual void showNow(Result result) = 0;
    virtual void report(const QString& message) = 0;
    // A reply as messages show it: control characters named, the PIN hidden.
    virtual QString shown(const QByteArray& bytes) const = 0;

    virtual void finish(ExitCode code, const QString& outcome = QString()) = 0;
    // Ends the run on an exchange that did not succeed, saying why.
    virtual void fail(const exchange::Ended& ended) = 0;
    // Ends the run on the outcome of a send that needs only its acknowledgement.
    virtual void acknowledged(const exchange::Ended& ended) = 0;

    // Where numbers for new identities come from: null while no record gives
    // them (a station's that is away).
    virtual const record::ProductionRecord* numbers() = 0;
    // The record failed while it gave a number; the handset is untouched.
    virtual void numbersFailed(const QString& problem) = 0;
    // The run waits for its record; nothing went to the handset.
    virtual void hold() = 0;
    // The number the record gave this handset: spoiled if the run fails.
    virtual void numberTaken(const QString& identity) = 0;
};

} // namespace session
