#pragma once

#include "engine/link/DeviceLink.h"
#include "engine/link/LinkFeedback.h"
#include "engine/session/Invocation.h"
#include "engine/station/Cradle.h"

#include <QObject>
#include <QTimer>

// The link's messages go to the job that has the link, while one has it; the
// cradle's own asking says nothing.
class RelayedFeedback final : public LinkFeedback {
public:
    LinkFeedback* to = nullptr;

    void show(const QString& text, const QString& title) override {
        if (to)
            to->show(text, title);
    }
    void beep() override {
        if (to)
            to->beep();
    }
    void replyTimedOut() override {
        if (to)
            to->replyTimedOut();
    }
    void deviceLost(const QString& text) override {
        if (to)
            to->deviceLost(text);
    }
};

// A cradle on its port: feeds the cradle what the port and the handset do,
// and carries out what it answers. While the cradle is idle it holds the port
// and asks "P?"; when a handset is placed it says handsetPlaced() with the
// reply, lends its link, port open, to the job (link()) and waits for
// jobEnded(), or jobHeld() when the job could not begin for want of the
// record.
class CradlePort : public QObject {
    Q_OBJECT

public:
    explicit CradlePort(const session::Port& port,
                        station::Identities identities = station::Identities::Kept,
                        QObject* parent = nullptr);

    void start();
    // The link, for the job on the handset placed, and where its messages go
    // until the job has ended.
    DeviceLink& link() { return link_; }
    void relayMessagesTo(LinkFeedback& feedback) { feedback_.to = &feedback; }
    // The job on the handset placed has begun writing, or has ended.
    void writingStarted(std::chrono::milliseconds wireTime);
    void jobEnded(const station::JobEnded& ended);
    void jobHeld();
    // The production record has gone away, or is back.
    void recordAway();
    void recordBack();

    const station::Tile& tile() const { return cradle_.tile(); }
    const session::Port& port() const { return port_; }

Q_SIGNALS:
    void tileChanged(const station::Tile& tile);
    // A handset answered "P?" with `identityReply`; the job may borrow the
    // link.
    void handsetPlaced(const QByteArray& identityReply);
    // A handset placed that gets no job, and why.
    void notWritten(const station::JobEnded& ended);
    // The port cannot be opened (why: naming its device and number), or can
    // again; once each time.
    void adapterMissing(const QString& why);
    void adapterBack();
    // A handset placed waits for the record; once per placing.
    void handsetWaits(const QString& identity);

private:
    void feed(const station::Event& event);
    void carryOut(const station::Action& action);
    void open();
    void ask();
    void identityEnded(const exchange::Ended& ended);
    void handOver(const QByteArray& identityReply);
    // After a job: the port back, and what became of the job.
    void takeThePortBack(const station::Event& end);

    const session::Port port_;
    RelayedFeedback feedback_;
    DeviceLink link_;
    station::Cradle cradle_;
    QTimer later_;
    QTimer deadline_;
    // A job has the link.
    bool lent_ = false;
};
