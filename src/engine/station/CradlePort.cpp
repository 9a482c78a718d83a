/*
 * Connects a cradle's state machine to a real port. Port outcomes, identity replies and job
 * reports become events, and the actions the cradle answers with become timers, "P?" requests and
 * signals. A single-shot timer serves both AskLater and OpenLater, while a second timer bounds
 * each ask. While `lent_` is set, a job owns the link, and lost lines and link messages are left
 * to it. `takeThePortBack()` ends each loan by clearing the relay, reopening the port if needed
 * and telling the cradle.
 */
#include "engine/station/CradlePort.h"

#include "engine/session/LinkSetup.h"

#include <variant>

CradlePort::CradlePort(const session::Port& port, station::Identities identities, QObject* parent)
    : QObject(parent), port_(port), link_(feedback_), cradle_(identities) {
    // Single-shot, because each AskLater or OpenLater arms it once, and a new action replaces the
    // pending one.
    later_.setSingleShot(true);
    deadline_.setSingleShot(true);
    // Queued: the port may close or the job start in reaction, which must not
    // happen inside the link's own handling.
    connect(&link_, &DeviceLink::exchangeEnded, this, &CradlePort::identityEnded,
            Qt::QueuedConnection);
    // A job that has the link hears of a lost line from its own exchange.
    connect(&link_, &DeviceLink::lineLost, this, [this] {
        // While a job has the link, or the link is still waiting on an exchange, that exchange's
        // own end reports the loss, so feeding PortLost here too would tell it twice.
        if (!lent_ && !link_.isWaiting())
            feed(station::PortLost{});
    });
    // A link that never told of its ask would leave the cradle asking.
    connect(&deadline_, &QTimer::timeout, this, [this] {
        // Once the deadline has fired it is no longer active, so identityEnded() drops the
        // Cancelled end this cancel produces, and Silent is fed only once.
        link_.cancel();
        feed(station::Silent{});
    });
}

void CradlePort::start() {
    session::prepareLink(link_, port_);
    open();
}

void CradlePort::writingStarted(std::chrono::milliseconds wireTime) {
    feed(station::WritingStarted{wireTime});
}

void CradlePort::jobEnded(const station::JobEnded& ended) {
    takeThePortBack(ended);
}

void CradlePort::jobHeld() {
    takeThePortBack(station::JobHeld{});
}

void CradlePort::recordAway() {
    feed(station::RecordAway{});
}

void CradlePort::recordBack() {
    feed(station::RecordBack{});
}

// A job may have lost the port; the cradle opens it again.
void CradlePort::takeThePortBack(const station::Event& end) {
    // The relay is cleared first, so nothing the link says from here on reaches the finished job.
    lent_ = false;
    feedback_.to = nullptr;
    // openPort() returns a failure when it cannot open, so `opened` is true when the port is still
    // open or reopened.
    const bool opened = link_.portOpen() || !link_.openPort();
    // The job's end is fed before any PortLost, so the cradle records the result before it learns
    // the adapter is gone.
    feed(end);
    if (!opened)
        feed(station::PortLost{});
}

void CradlePort::feed(const station::Event& event) {
    for (const station::Action& action : cradle_.feed(event))
        carryOut(action);
}

void CradlePort::carryOut(const station::Action& action) {
    std::visit(
        [this](const auto& a) {
            using A = std::decay_t<decltype(a)>;
            if constexpr (std::is_same_v<A, station::Ask>) {
                ask();
            } else if constexpr (std::is_same_v<A, station::AskLater>) {
                // The timer serves both AskLater and OpenLater, so earlier callbacks are dropped;
                // otherwise one timeout would both ask and reopen.
                later_.disconnect();
                later_.callOnTimeout(this, [this] { feed(station::AskDue{}); });
                later_.start(a.delay);
            } else if constexpr (std::is_same_v<A, station::OpenLater>) {
                later_.disconnect();
                later_.callOnTimeout(this, &CradlePort::open);
                later_.start(a.delay);
            } else if constexpr (std::is_same_v<A, station::RunJob>) {
                handOver(a.identityReply);
            } else if constexpr (std::is_same_v<A, station::TellEnded>) {
                Q_EMIT notWritten(a.ended);
            } else if constexpr (std::is_same_v<A, station::AdapterMissing>) {
                Q_EMIT adapterMissing(a.why);
            } else if constexpr (std::is_same_v<A, station::AdapterBack>) {
                Q_EMIT adapterBack();
            } else if constexpr (std::is_same_v<A, station::TellWaiting>) {
                Q_EMIT handsetWaits(a.identity);
            } else {
                // Only ShowTile is left here, so the current tile is emitted.
                Q_EMIT tileChanged(cradle_.tile());
            }
        },
        action);
}

void CradlePort::open() {
    // A port still open, for example after a job, counts as opened without trying again.
    if (link_.portOpen())
        return feed(station::PortOpened{});
    if (ErrorResult failure = link_.openPort())
        return feed(station::PortFailed{failure->description});
    feed(station::PortOpened{});
}

void CradlePort::ask() {
    if (!link_.requestIdentity(station::kAskTimeout))
        return feed(station::PortLost{});
    // The margin lets the link report its own NoReply before this fallback deadline fires.
    deadline_.start(station::kAskTimeout + session::kDeadlineMargin);
}

void CradlePort::identityEnded(const exchange::Ended& ended) {
    // Exchanges of other kinds, and identity ends that arrive after the deadline fired or was
    // never started, belong to no pending ask.
    if (ended.kind != exchange::Kind::Identity || !deadline_.isActive())
        return;
    deadline_.stop();
    switch (ended.outcome) {
    case exchange::Outcome::Acknowledged:
    case exchange::Outcome::Unreadable:
    case exchange::Outcome::Refused:
        // Unreadable and refused replies still count as an answer: something is in the cradle, and
        // the cradle itself reads the reply.
        return feed(station::Answered{ended.reply});
    case exchange::Outcome::PortError:
        return feed(station::PortLost{});
    case exchange::Outcome::NoReply:
    case exchange::Outcome::Superseded:
    case exchange::Outcome::Cancelled:
        break;
    }
    feed(station::Silent{});
}

// Told once the cradle's step is done: the job starts from there and may
// feed the cradle at once.
void CradlePort::handOver(const QByteArray& identityReply) {
    // `lent_` is set at once so a line loss during the rest of this feed is left to the job, while
    // the signal is queued so that the cradle's remaining actions finish first.
    lent_ = true;
    QMetaObject::invokeMethod(
        this, [this, identityReply] { Q_EMIT handsetPlaced(identityReply); }, Qt::QueuedConnection);
}
