#pragma once

#include "engine/link/DeviceLink.h"
#include "engine/link/LinkFeedback.h"
#include "engine/session/Invocation.h"
#include "engine/session/PlaceFeedback.h"
#include "engine/session/PortChoice.h"

#include <QObject>
#include <QTimer>

#include <chrono>
#include <memory>
#include <vector>

// Looking for handsets: "P?" on a port, and on many at once.

// What the link would tell the user, kept as the reason a port gave no
// identity instead.
class KeptFeedback final : public LinkFeedback {
public:
    void show(const QString& text, const QString&) override { last_ = text; }
    void beep() override {}
    void replyTimedOut() override {}

    const QString& last() const { return last_; }

private:
    QString last_;
};

// Asks the handset on one port for its identity and closes the port again.
// A port is only looked at, so a silent one gets a short reply timer.
class PortProbe : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kReplyTimeout{500};

    // With `verbose`, the frame and the reply are told like the rest
    // of the traffic, with the port.
    PortProbe(const session::Port& port, bool verbose, session::Telling& telling,
              QObject* parent = nullptr);

    void start();

Q_SIGNALS:
    void finished(const session::ProbeAnswer& answer);

private:
    void exchangeEnded(const exchange::Ended& ended);
    static session::ProbeAnswer noReply();
    QString portProblem() const;
    void finish(session::ProbeAnswer answer);

    const session::Port port_;
    const bool verbose_;
    PlaceFeedback traffic_;
    KeptFeedback kept_;
    DeviceLink link_;
    QTimer deadline_;
    bool finished_ = false;
};

// Probes every port given at the same time, each on a link of its own, and
// tells once all have ended, in the order given.
class ProbeRound : public QObject {
    Q_OBJECT

public:
    ProbeRound(const QList<session::Port>& ports, bool verbose, session::Telling& telling,
               QObject* parent = nullptr);
    ~ProbeRound() override;

    void start();

Q_SIGNALS:
    void finished(const QList<session::ProbedPort>& probed);

private:
    void probeFinished(qsizetype index, const session::ProbeAnswer& answer);

    std::vector<std::unique_ptr<PortProbe>> probes_;
    QList<session::ProbedPort> probed_;
    qsizetype pending_ = 0;
};
