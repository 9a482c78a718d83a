#pragma once

#include "engine/record/ExitCode.h"
#include "engine/session/HandsetSession.h"
#include "engine/session/Invocation.h"
#include "engine/session/Results.h"
#include "engine/session/RunInput.h"
#include "engine/session/Telling.h"
#include "engine/station/CradlePort.h"
#include "engine/station/StationRecord.h"

#include <QObject>

#include <memory>
#include <optional>
#include <vector>

// A station at work: a cradle on every port of its job, one production record
// for all, and the job (`write`, as krn-pp's invocation describes it) run on
// every handset placed, with the same sessions and rows as krn-pp. Each
// handset's result is a line on `out`: "Port 1: KRN11B000124 fertig" or
// "Port 3: KRN11B000123 Fehler – Abgelehnt". A handset that waits for the
// record (see StationRecord) is told once: Port 2, "KRN11B000125 Protokoll
// nicht erreichbar – Gerät bitte liegen lassen". It runs until
// stop(), or until a line cannot be written to `out`.
namespace station {

// Why a station did not start, and the status it ends with.
struct Refusal {
    ExitCode code;
    QString why;
};

} // namespace station

class StationRun : public QObject {
    Q_OBJECT

public:
    StationRun(const session::Invocation& invocation, session::Results& out,
               session::Telling& telling, QObject* parent = nullptr);
    // With what a job has read already: the parameter file is not read again.
    StationRun(const session::Invocation& invocation, RunInput input, session::Results& out,
               session::Telling& telling, QObject* parent = nullptr);
    ~StationRun() override;

    // prepare(), then startCradles().
    std::optional<station::Refusal> start();
    // Reads the parameter file unless it was given, opens the record and
    // sees that results can be told; when any of it fails, returns why, with
    // the status. No port is touched yet, so another run may
    // still hold them.
    std::optional<station::Refusal> prepare();
    // The cradles take their ports and start asking.
    void startCradles();
    // Jobs under way end now, their rows completed; the cradles stop asking.
    void stop();

    const std::vector<std::unique_ptr<CradlePort>>& cradles() const { return cradles_; }

Q_SIGNALS:
    void tileChanged(int portNumber, const station::Tile& tile);
    void handsetDone(int portNumber, const station::JobEnded& ended);
    // The station has stopped on its own: a result line could not be written
    // (ResultNotWritten). The jobs under way have ended as on stop().
    void ended(ExitCode code);

private:
    void placed(std::size_t index, const QByteArray& identityReply);
    void sessionFinished(std::size_t index, ExitCode code);
    void sessionHeld(std::size_t index);
    // What became of a handset: its line on `out` and handsetDone().
    void told(int portNumber, const station::JobEnded& ended);
    void tellResult(int portNumber, const station::JobEnded& ended);
    std::chrono::milliseconds wireTime() const;
    void resultNotWritten();

    const session::Invocation& invocation_;
    session::Results& out_;
    session::Telling& telling_;
    session::DroppedResults dropped_;
    std::optional<RunInput> input_;
    std::optional<session::HandsetJob> job_;
    StationRecord record_;
    std::vector<std::unique_ptr<CradlePort>> cradles_;
    // The job on each cradle's handset, while it runs.
    std::vector<std::unique_ptr<HandsetSession>> sessions_;
    // The last row of each job, which tells what became of the handset.
    std::vector<std::optional<record::Row>> rows_;
    bool stopped_ = false;
};
