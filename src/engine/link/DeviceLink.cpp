#include "engine/link/DeviceLink.h"

#include "engine/link/LineSetup.h"
#include "engine/link/LinkTexts.h"
#include "engine/link/PortFailure.h"
#include "engine/link/SentFrames.h"
#include "engine/link/ServiceCommands.h"
#include "engine/platform/Overloaded.h"
#include "engine/platform/PortErrorText.h"

#include <chrono>

using namespace std::chrono_literals;

namespace {

constexpr auto kSendReplyTimeout = 3000ms;
constexpr auto kShortReplyTimeout = 2000ms;

} // namespace

DeviceLink::DeviceLink(LinkFeedback& feedback, QObject* parent)
    : QObject(parent), feedback_(feedback) {
    rxTimer_.setSingleShot(true);
    rxTimer_.setTimerType(Qt::PreciseTimer);
    connect(&rxTimer_, &QTimer::timeout, this, &DeviceLink::RxTimer_Timer);
    connect(&port_, &MSComm::OnComm, this, &DeviceLink::OnComm);
    connect(&port_, &MSComm::lineLost, this, &DeviceLink::portLost);
    connect(&port_, &MSComm::outputDrained, this, [this] { feed(exchange::OutputDrained{}); });
    connect(&port_, &MSComm::closed, this, &DeviceLink::portWentClosed);
    connect(&port_, &MSComm::openFailed, this, &DeviceLink::reportPortFailure);
}

// Closing lets queued bytes drain and reads what arrives meanwhile: the port
// goes while the link is whole, and nothing of it reaches the link any more.
// With no event loop left for it, that close waits here.
DeviceLink::~DeviceLink() {
    disconnect(&port_, nullptr, this, nullptr);
    rxTimer_.stop();
    port_.closeAndWait();
}

bool DeviceLink::InitCOM() {
    if (ErrorResult failure = openPort()) {
        reportPortFailure(*failure);
        return false;
    }
    return true;
}

ErrorResult DeviceLink::openPort() {
    return linesetup::configureAndOpen(port_, settings_);
}

void DeviceLink::reportPortFailure(const RuntimeError& error) {
    const PortFailureMessage message = portFailureMessage(error);
    feedback_.show(message.text, message.title);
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

DeviceLink::AfterError DeviceLink::handleSendError(const RuntimeError& error) {
    lastErrorNumber_ = error.number;
    switch (error.number) {
    case errors::kHardwareNotAvailable:
        feedback_.show(QStringLiteral("Schnittstelle nicht verfügbar !"),
                       linktexts::transferTitle());
        return AfterError::Stop;
    case errors::kPortAlreadyOpen:
        return AfterError::GoOn;
    case errors::kPortNotOpen:
        feedback_.show(QStringLiteral("Fehler: Keine Verbindung zur Matrix"),
                       linktexts::transferTitle());
        return AfterError::GoOn;
    default:
        feedback_.show(linktexts::errorNumber(error.number), linktexts::transferTitle());
        return AfterError::GoOn;
    }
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

// Steps every send begins with; false when the send must end here.
bool DeviceLink::openPortForSending() {
    lastErrorNumber_ = 0;
    if (!port_.PortOpen()) {
        if (ErrorResult failure = port_.setPortOpen(true)) {
            // Only a closed port is opened here, so "already open" means
            // another program holds the device: it is not available.
            if (failure->number == errors::kPortAlreadyOpen)
                failure->number = errors::kHardwareNotAvailable;
            if (handleSendError(*failure) == AfterError::Stop)
                return false;
        }
    }
    if (lastErrorNumber_ == errors::kPortNotOpen) {
        feedback_.show(QStringLiteral("Fehler: Keine Verbindung zum Gerät"),
                       linktexts::transferTitle());
        return false;
    }
    return true;
}

// A framing character that is no character is told, and the frame goes out
// unframed.
void DeviceLink::applyFraming() {
    std::variant<QByteArray, RuntimeError> framed = linesetup::framed(lastFrame_, settings_);
    if (const auto* failure = std::get_if<RuntimeError>(&framed))
        handleSendError(*failure);
    else
        lastFrame_ = std::get<QByteArray>(std::move(framed));
}

// The frame and its text are the last ones also when the send is refused.
bool DeviceLink::Senden(const QByteArray& frame, const QString& successText) {
    lastFrame_ = frame;
    successText_ = successText;
    return sendWithReplyTimer(exchange::Kind::Command, TrafficLine::Command, kSendReplyTimeout);
}

bool DeviceLink::SendenParameter(const QByteArray& record, const QString& successText) {
    lastFrame_ = record;
    successText_ = successText;
    return sendWithReplyTimer(exchange::Kind::Parameter, TrafficLine::Silent, kShortReplyTimeout);
}

bool DeviceLink::sendWithReplyTimer(exchange::Kind kind, TrafficLine trafficLine,
                                    std::chrono::milliseconds replyTimeout) {
    if (refusedWhileBusy() || !openPortForSending())
        return false;
    applyFraming();
    tellTraffic(trafficLine, lastFrame_);
    const bool written = feed(exchange::Send{kind, lastFrame_, replyTimeout});
    return written && lastErrorNumber_ == 0;
}

// A record that never reached the port must not be reported as sent by a
// later acknowledgement: its text is taken on only once it is handed over.
bool DeviceLink::SendenListe(const QByteArray& record, const QString& successText) {
    lastFrame_ = record;
    if (refusedWhileBusy() || !openPortForSending())
        return false;
    lastErrorNumber_ = 0;
    // A long list is still on its way for a good while after the write
    // returned: the handset's reply time counts from its last byte.
    const auto replyTimeout =
        kShortReplyTimeout + MSComm::transmitTime(record.size(), port_.baudRate());
    const bool written = feed(exchange::Send{exchange::Kind::List, record, replyTimeout});
    const bool handedToPort = written && lastErrorNumber_ == 0;
    if (handedToPort)
        successText_ = successText;
    return handedToPort;
}

bool DeviceLink::SendenAT(const QByteArray& command, const QString& successText,
                          std::optional<std::chrono::milliseconds> replyTimeout) {
    successText_ = successText;
    return SendenAT(command, replyTimeout);
}

bool DeviceLink::SendenAT(const QByteArray& command,
                          std::optional<std::chrono::milliseconds> replyTimeout) {
    lastFrame_ = command;
    if (refusedWhileBusy() || !openPortForSending())
        return false;
    applyFraming();
    tellTraffic(TrafficLine::AtCommand, masked(lastFrame_));
    lastErrorNumber_ = 0;
    const bool written = feed(exchange::Send{exchange::Kind::AtCommand, lastFrame_, replyTimeout});
    return written && lastErrorNumber_ == 0;
}

void DeviceLink::tellTraffic(TrafficLine line, const QByteArray& frame) {
    if (traffic_)
        traffic_->sending(line, frame);
}

bool DeviceLink::requestIdentity(std::optional<std::chrono::milliseconds> replyTimeout) {
    lastFrame_ = sentframes::identityRequest();
    return startPolled(exchange::Kind::Identity, lastFrame_,
                       replyTimeout.value_or(kShortReplyTimeout));
}

bool DeviceLink::requestCalibrationValue() {
    return startPolled(exchange::Kind::Calibration, service::calibrationRequest(),
                       kShortReplyTimeout);
}

// The request goes out as it is, with nothing logged and sentAt unchanged.
bool DeviceLink::startPolled(exchange::Kind kind, const QByteArray& request,
                             std::chrono::milliseconds replyTimeout) {
    if (refusedWhileBusy() || !openPortForSending())
        return false;
    return feed(exchange::Send{kind, request, replyTimeout});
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
        lastErrorNumber_ = failure->number;
        feed(exchange::WriteFailed{});
        announcements_.emplace_back(*failure);
    }
    announce();
    return !failure;
}

// What others react to (a frame written, an exchange ended) is told once the
// exchange's actions are all carried out: a reaction may send again or open
// a message box, whose event loop may bring the next reply.
void DeviceLink::announce() {
    if (announcing_)
        return;
    announcing_ = true;
    while (!announcements_.empty()) {
        const Announcement next = std::move(announcements_.front());
        announcements_.pop_front();
        std::visit(Overloaded{
                       [&](const QByteArray& frame) { Q_EMIT frameSent(frame); },
                       [&](const exchange::Ended& ended) { announceEnd(ended); },
                       [&](const RuntimeError& error) { handleSendError(error); },
                   },
                   next);
    }
    announcing_ = false;
}

ErrorResult DeviceLink::write(const QByteArray& bytes) {
    if (ErrorResult failure = port_.Output(bytes))
        return failure;
    announcements_.emplace_back(masked(bytes));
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
    announcements_.emplace_back(ended);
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

void DeviceLink::RxTimer_Timer() {
    feed(exchange::TimerExpired{});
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

void DeviceLink::cancel() {
    feed(exchange::Cancel{});
}

void DeviceLink::clearReceive() {
    // What is still coming for a waiting request belongs to its reply.
    if (!isWaiting())
        port_.discardInput();
    feed(exchange::ClearReceive{});
    if (traffic_)
        traffic_->receiveCleared();
}

QByteArray DeviceLink::polledReply() const {
    return polledReply_;
}

QByteArray DeviceLink::masked(const QByteArray& bytes) const {
    return service::maskedRegistration(bytes, registrationPin_);
}
