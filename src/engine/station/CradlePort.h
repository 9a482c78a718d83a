#pragma once

#include "engine/link/DeviceLink.h"
#include "engine/session/Invocation.h"
#include "engine/session/PortProbe.h"
#include "engine/station/Cradle.h"

#include <QObject>
#include <QTimer>

// A cradle on its port: feeds the cradle what the port and the handset do,
// and carries out what it answers. While the cradle is idle it holds the port
// and asks "P?"; when a handset is placed it lets the port go, so the job's
// session can open it, says handsetPlaced() and waits for jobEnded(), or
// jobHeld() when the job could not begin for want of the record.
class CradlePort : public QObject {
    Q_OBJECT

public:
    explicit CradlePort(const session::Port& port,
                        station::Identities identities = station::Identities::Kept,
                        QObject* parent = nullptr);

    void start();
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
    // The port is closed; the job may open it.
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
    void letThePortGo(const QByteArray& identityReply);
    // After a job: the port back, and what became of the job.
    void takeThePortBack(const station::Event& end);

    const session::Port port_;
    KeptFeedback feedback_;
    DeviceLink link_;
    station::Cradle cradle_;
    QTimer later_;
    QTimer deadline_;
    // The reply of the handset placed, handed on once the port is closed.
    std::optional<QByteArray> placed_;
};
