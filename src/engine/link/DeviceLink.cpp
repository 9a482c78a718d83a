#include "engine/link/DeviceLink.h"

#include "engine/platform/Overloaded.h"
#include "engine/platform/PortErrorText.h"

namespace {

bool isPolled(exchange::Kind kind) {
    return kind == exchange::Kind::Identity || kind == exchange::Kind::Calibration;
}

} // namespace

DeviceLink::DeviceLink(LinkFeedback& feedback, QObject* parent)
    : QObject(parent), feedback_(feedback), opening_(port_, feedback) {
    rxTimer_.setSingleShot(true);
    rxTimer_.setTimerType(Qt::PreciseTimer);
    connect(&rxTimer_, &QTimer::timeout, this, [this] { feed(exchange::TimerExpired{}); });
    connect(&port_, &MSComm::OnComm, this, &DeviceLink::OnComm);
    connect(&port_, &MSComm::lineLost, this, &DeviceLink::portLost);
    connect(&port_, &MSComm::outputDrained, this, [this] { feed(exchange::OutputDrained{}); });
    connect(&port_, &MSComm::closed, this, &DeviceLink::portWentClosed);
    connect(&port_, &MSComm::openFailed, this,
            [this](const RuntimeError& error) { opening_.tellOpenFailure(error); });
}

// Closing lets queued bytes drain and reads what arrives meanwhile: the port
// goes while the link is whole, and nothing of it reaches the link any more.
// With no event loop left for it, that close waits here.
DeviceLink::~DeviceLink() {
    disconnect(&port_, nullptr, this, nullptr);
    rxTimer_.stop();
    port_.closeAndWait();
}

void DeviceLink::closePort() {
    // No reply can be read once the port is closed: the exchange under way
    // ends here, not with a time-out long after.
    if (exchange_.pending())
        cancel();
    if (port_.PortOpen() || port_.isClosing())
        port_.setPortOpen(false);
    else
        portWentClosed();
}

// Drained or cut: nothing is going out any more.
void DeviceLink::portWentClosed() {
    feed(exchange::OutputDrained{});
    Q_EMIT portClosed();
}

// Only a list stays queued for long enough to be still leaving a closing
// port.
std::optional<exchange::Refusal> DeviceLink::busy() const {
    if (isWaiting())
        return exchange::Refusal::Waiting;
    if (listGoingOut() || port_.isClosing())
        return exchange::Refusal::ListGoingOut;
    return std::nullopt;
}

// A sender hears why nothing went out.
bool DeviceLink::refusedWhileBusy() {
    const std::optional<exchange::Refusal> reason = busy();
    if (reason)
        Q_EMIT refused(*reason);
    return reason.has_value();
}

// The frame and its success text are the last ones also when the send is
// refused.
bool DeviceLink::send(const sending::Sending& sending, const std::optional<QString>& successText) {
    if (sending.remembered)
        lastFrame_ = sending.frame;
    if (successText && !sending.textOnceHanded)
        successText_ = *successText;
    if (refusedWhileBusy() || !opening_.readyToSend())
        return false;
    const QByteArray frame = sending.framed ? opening_.framed(sending.frame) : sending.frame;
    if (sending.remembered)
        lastFrame_ = frame;
    if (traffic_ && sending.trafficLine)
        traffic_->sending(*sending.trafficLine, masked(frame));
    std::optional<std::chrono::milliseconds> replyTimeout = sending.replyTimeout;
    if (replyTimeout && sending.timedFromLastByte)
        *replyTimeout += MSComm::transmitTime(frame.size(), port_.baudRate());
    const bool written = feed(exchange::Send{sending.kind, frame, replyTimeout});
    if (written && successText && sending.textOnceHanded)
        successText_ = *successText;
    return written;
}

bool DeviceLink::feed(const exchange::Event& event) {
    return carryOut(exchange_.handle(event));
}

// A failed write ends what the send set up, once everything the send asked
// for has been carried out; the user hears of it after the machine, as of
// every other outcome.
bool DeviceLink::carryOut(const exchange::Actions& actions) {
    ErrorResult failure;
    for (const exchange::Action& action : actions) {
        std::visit(Overloaded{
                       [&](const exchange::Write& w) {
                           if (!failure)
                               failure = write(w.bytes);
                       },
                       [&](const exchange::DiscardInput&) { port_.discardInput(); },
                       [&](const exchange::StartTimer& t) { rxTimer_.start(t.interval); },
                       [&](const exchange::StopTimer&) { rxTimer_.stop(); },
                       [&](const exchange::ShowReply& r) { showReply(r); },
                       [&](const exchange::Ended& e) { takeEnd(e); },
                       [&](const exchange::Refuse& r) { Q_EMIT refused(r.reason); },
                   },
                   action);
    }
    if (failure) {
        opening_.setLastErrorNumber(failure->number);
        feed(exchange::WriteFailed{});
        announcements_.add(*failure);
    }
    announce();
    return !failure;
}

void DeviceLink::announce() {
    announcements_.tellAll([this](const Announcement& next) {
        std::visit(Overloaded{
                       [&](const QByteArray& frame) { Q_EMIT frameSent(frame); },
                       [&](const exchange::Ended& ended) { announceEnd(ended); },
                       [&](const RuntimeError& error) { opening_.tellSendError(error); },
                   },
                   next);
    });
}

ErrorResult DeviceLink::write(const QByteArray& bytes) {
    if (ErrorResult failure = port_.Output(bytes))
        return failure;
    announcements_.add(masked(bytes));
    return std::nullopt;
}

void DeviceLink::OnComm() {
    if (port_.CommEvent() != MSComm::kEventReceive)
        return;
    if (traffic_)
        traffic_->arrivalBegins();
    feed(exchange::Bytes{port_.Input(), traceOn_});
    if (traffic_)
        traffic_->arrivalEnds();
}

// A reply that answers a send, or ends at its ETX, goes to whoever shows how
// the handset answered; a line to the traffic.
void DeviceLink::showReply(const exchange::ShowReply& shown) {
    const QByteArray reply = masked(shown.reply);
    Q_EMIT replyReceived(reply);
    if (shown.cutAtEtx || shown.kind == wire::ReplyKind::AckOk ||
        shown.kind == wire::ReplyKind::AckFailed)
        Q_EMIT answered(shown);
    if (shown.kind != wire::ReplyKind::LogLine)
        return;
    if (traffic_)
        traffic_->replyLogged(reply);
    Q_EMIT lineReceived(reply);
}

// The state a waiting routine reads is set at once.
void DeviceLink::takeEnd(const exchange::Ended& ended) {
    lastEnded_ = ended;
    if (isPolled(ended.kind))
        polledReply_ = ended.reply;
    announcements_.add(ended);
}

void DeviceLink::announceEnd(const exchange::Ended& ended) {
    const bool polled = isPolled(ended.kind);
    if (polled && !ended.reply.isEmpty() && ended.outcome != exchange::Outcome::NoReply &&
        ended.outcome != exchange::Outcome::Cancelled)
        Q_EMIT replyReceived(masked(ended.reply));
    if (ended.outcome == exchange::Outcome::NoReply)
        feedback_.replyTimedOut();
    Q_EMIT exchangeEnded(ended);
}

// Bytes that came before the hang-up have been taken in already. Without an
// exchange under way nothing is said: the next send reports the device.
void DeviceLink::portLost() {
    const bool wasPending = exchange_.pending();
    // Also when nothing was pending: what was still going out is gone.
    feed(exchange::PortLost{});
    if (wasPending)
        feedback_.deviceLost(porterrors::deviceLost(port_.deviceName(), port_.CommPort()));
    Q_EMIT lineLost();
}

void DeviceLink::clearReceive() {
    // What is still coming for a waiting request belongs to its reply.
    if (!isWaiting())
        port_.discardInput();
    feed(exchange::ClearReceive{});
    if (traffic_)
        traffic_->receiveCleared();
}
