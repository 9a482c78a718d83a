#pragma once

#include "engine/link/DeviceLink.h"
#include "engine/operations/SendRun.h"
#include "engine/record/ExitCode.h"
#include "engine/record/ProductionRecord.h"
#include "engine/record/Row.h"
#include "engine/session/HandsetJob.h"
#include "engine/session/HandsetSteps.h"
#include "engine/session/PlaceFeedback.h"
#include "engine/session/Results.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

// One handset's run in a call of krn-pp or at a station: opens its port (or
// runs on a station cradle's, lent open), carries out its job through the
// link's exchanges and tells how it ended. It never blocks: each step goes on when
// the link reports the outcome of the last exchange, so the runs of several
// ports share one event loop. Results go to `out`, messages to `telling`,
// each with the place's label (the port, when there are several). Results
// are shown only once the row for the production record has been kept by
// `rowKeeper`.
class HandsetSession : public QObject, private session::HandsetSteps {
    Q_OBJECT

public:
    // Where a row went: `problem` is empty when it went where it belongs;
    // `kept` is false when no record took it. A station's record may answer
    // that its run `waits` for it instead: a begun row that no record takes
    // then leaves the handset untouched in its cradle, without a failure.
    struct Keeping {
        QString problem;
        bool kept = true;
        bool waits = false;
    };
    using Kept = std::function<void(const Keeping&)>;
    // Keeps the row and then tells `kept` where it went: at once, or once the
    // row is committed together with the rows of other sessions.
    using RowKeeper = std::function<void(const record::Row&, Kept kept)>;

    // Where a session runs: its port (with the device it maps to), the label
    // in front of its lines, and the serial number of its USB adapter.
    struct Place {
        session::Port port;
        QString label;
        QString adapterSerial;
    };

    // Where --identity next takes its numbers: `record` is null when no
    // record is kept. A station's is null while its record is away, and its
    // `lost` hears of a record that fails while it gives a number; the
    // handset then waits for the record (held()) instead of failing.
    struct Numbers {
        std::function<const record::ProductionRecord*()> record;
        std::function<void(const QString& problem)> lost;
    };

    // A link lent by a station's cradle, its port open, with the identity
    // reply that found the handset: that reply is the run's first reading of
    // it, so the handset is asked no "P?" of its own before it is written.
    struct Lent {
        DeviceLink* link; // null: the session opens its own
        QByteArray identityReply;
    };

    // The program its rows name, and whether it shows the traffic.
    struct Program {
        const char* name;
        bool verbose = false;
    };

    HandsetSession(session::HandsetJob job, Program program, Place place, session::Results& out,
                   session::Telling& telling, RowKeeper rowKeeper, Numbers numbers, Lent lent = {},
                   QObject* parent = nullptr);

    // Where the link's own messages go: a lent link is told to send them here.
    LinkFeedback& linkFeedback() { return feedback_; }

    // Starts the run; finished() tells how it ended.
    void start();
    // Ends the run at once: the exchange under way is given up, the row
    // completed as stopped. Nothing when the run has ended already.
    void stop();

Q_SIGNALS:
    // The run's row is committed and the first frame that changes the
    // handset goes out now.
    void changingHandset();
    void finished(ExitCode code);
    // In place of finished(): the record could neither keep the begun row nor
    // give the handset its number now, and its owner waits for it. Nothing
    // went to the handset and no row was kept.
    void held();

private:
    // What the job is lent.
    DeviceLink& link() override { return link_; }
    QObject& context() override { return *this; }
    void askIdentity(IdentityThen then) override;
    // A link that never told would leave the run hanging, so a deadline of
    // its own ends it a second after the reply timer.
    void expect(bool handedToPort, EndedThen then) override;
    // Ends the run instead, the handset untouched, when no record took the
    // begun row.
    void beginChanging(operations::SendIntent intent, const QByteArray& frame,
                       std::function<void()> send) override;
    void handsetWas(const QString& identity) override { row_.identityBefore = identity; }
    void handsetRead(const QString& identity) override {
        row_.identityBefore = row_.identityAfter = identity;
    }
    void handsetReadBack(const QString& identity) override { readBack_ = identity; }
    QString command() const override { return row_.command; }
    QString runId() const override { return row_.id; }
    void found(session::Result result) override { results_.push_back(std::move(result)); }
    void showNow(session::Result result) override;
    void report(const QString& message) override;
    QString shown(const QByteArray& bytes) const override;
    void finish(ExitCode code, const QString& outcome = QString()) override;
    void fail(const exchange::Ended& ended) override { finish(failure(ended)); }
    void acknowledged(const exchange::Ended& ended) override;
    const record::ProductionRecord* numbers() override { return numbers_.record(); }
    void numbersFailed(const QString& problem) override;
    void hold() override;
    void numberTaken(const QString& identity) override { takenIdentity_ = identity; }

    ExitCode openPort();
    void exchangeEnded(const exchange::Ended& ended);
    void deadlinePassed();
    // The status for an outcome that ends the run, with its message.
    ExitCode failure(const exchange::Ended& ended);
    // Ends the run's waits; false when it had ended already.
    bool end();
    void leaveUntouched(const QString& problem);
    void tellResult(ExitCode code);
    QByteArray asSent(const QByteArray& frame) const;
    record::SendPlace sendPlace() const;
    void keepRow(ExitCode code);
    void spoilTakenNumber(ExitCode& code);

    const session::HandsetJob job_;
    const Program program_;
    const Place place_;
    session::Results& out_;
    RowKeeper rowKeeper_;
    Numbers numbers_;
    PlaceFeedback feedback_;
    // Null when the link is lent.
    std::unique_ptr<DeviceLink> ownLink_;
    DeviceLink& link_;
    // The lent link's reply, until the run takes it as its first reading.
    std::optional<QByteArray> identityRead_;
    QTimer deadline_;
    QElapsedTimer clock_;
    EndedThen continuation_;
    std::chrono::milliseconds replyTimeout_{0};
    // What the run found, shown once its row is kept.
    std::vector<session::Result> results_;
    // The row of a run that changes nothing, and how any run ended.
    record::Row row_;
    // A run that changes the handset: its begun row is committed before the
    // handset is changed, and its completion is the run's last row. Set once
    // the begun row is handed over, so that a run stopped while it waits for
    // its commit still completes it.
    std::optional<operations::SendRun> run_;
    // The identity a verifying write read back.
    QString readBack_;
    // The number the record gave this handset, spoiled when the run fails.
    QString takenIdentity_;
    // The begun row went elsewhere than to its record: the handset is
    // written all the same, and the run ends with status 6, so the line
    // notices.
    bool begunElsewhere_ = false;
    QString lastOutcome_;
    bool finished_ = false;
};
