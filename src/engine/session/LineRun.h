#pragma once

#include "engine/record/ExitCode.h"
#include "engine/record/ProductionRecord.h"
#include "engine/session/HandsetSession.h"
#include "engine/session/Invocation.h"
#include "engine/session/LineRecord.h"
#include "engine/session/PortProbe.h"
#include "engine/session/Results.h"
#include "engine/session/RunInput.h"

#include <QObject>
#include <QTimer>

#include <memory>
#include <optional>
#include <vector>

// One call of krn-pp that talks to handsets: the input is read and checked
// and the production record opened once, before any port is touched; with
// --port auto every port is then asked "P?" and the one where a handset
// answers is taken. The command runs on every port given at the same time, each
// with a link of its own on the one event loop, so a silent or unplugged
// handset holds up no other. The status is the highest of the ports'; with
// several ports each line names its port and a closing line sums them up.
class LineRun : public QObject {
    Q_OBJECT

public:
    LineRun(const session::Invocation& invocation, session::Results& out, session::Telling& telling,
            QObject* parent = nullptr);
    ~LineRun() override;

    void start();
    // A signal asked the run to end: every session still running ends now,
    // its row completed, and the run with status 10.
    void stop(int signal);

Q_SIGNALS:
    void finished(ExitCode code);

private:
    void findThePort();
    void portsProbed(const QList<session::ProbedPort>& probed);
    void startSessions(const QList<session::Port>& ports);
    // The rows of the sessions are committed in groups: see queue().
    void queue(std::size_t session, const record::Row& row, HandsetSession::Kept kept);
    void scheduleCommit();
    bool everyRunningSessionWaits() const;
    void commitQueued();
    void sessionFinished(std::size_t index, ExitCode code);
    void sumUp();
    QString label(const session::Port& port) const;

    const session::Invocation& invocation_;
    session::Results& out_;
    session::Telling& telling_;
    std::optional<session::HandsetJob> job_;
    LineRecord record_;
    std::unique_ptr<ProbeRound> search_;
    std::vector<std::unique_ptr<HandsetSession>> sessions_;
    std::vector<std::optional<ExitCode>> codes_;
    struct QueuedRow {
        std::size_t session;
        record::Row row;
        HandsetSession::Kept kept;
    };
    std::vector<QueuedRow> queued_;
    QTimer grouping_;
    bool stopped_ = false;
};
