#include "engine/link/Exchange.h"

#include "engine/link/IdentityReply.h"

namespace exchange {
namespace {

// Start character, ACK, high nibble, low nibble, ETX.
constexpr qsizetype kCalibrationReplyLength = 5;
constexpr qsizetype kAcknowledgementLength = 3;

bool isPolled(Kind kind) {
    return kind == Kind::Identity || kind == Kind::Calibration;
}

// What a line from the radio module says, blanks and line ends aside.
QByteArray lineWord(const QByteArray& reply) {
    return reply.trimmed();
}

} // namespace

const char* kindName(Kind kind) {
    switch (kind) {
    case Kind::Command:
        return "Command";
    case Kind::Parameter:
        return "Parameter";
    case Kind::List:
        return "List";
    case Kind::AtCommand:
        return "AtCommand";
    case Kind::Identity:
        return "Identity";
    case Kind::Calibration:
        return "Calibration";
    }
    return "?";
}

const char* outcomeName(Outcome outcome) {
    switch (outcome) {
    case Outcome::Acknowledged:
        return "Acknowledged";
    case Outcome::Refused:
        return "Refused";
    case Outcome::NoReply:
        return "NoReply";
    case Outcome::Unreadable:
        return "Unreadable";
    case Outcome::PortError:
        return "PortError";
    case Outcome::Superseded:
        return "Superseded";
    case Outcome::Cancelled:
        return "Cancelled";
    }
    return "?";
}

Outcome polledOutcome(Kind kind, const QByteArray& reply) {
    if (kind == Kind::Calibration) {
        if (reply.size() < 2 || reply.at(1) != wire::ACK)
            return Outcome::Refused;
        return reply.size() < kCalibrationReplyLength ? Outcome::Unreadable : Outcome::Acknowledged;
    }
    return wire::acceptedByWindows(reply) ? Outcome::Acknowledged : Outcome::Unreadable;
}

Actions Exchange::handle(const Event& event) {
    return std::visit(
        [this](const auto& e) -> Actions {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, Send>) {
                return send(e);
            } else if constexpr (std::is_same_v<E, Bytes>) {
                return receive(e);
            } else if constexpr (std::is_same_v<E, TimerExpired>) {
                return timerExpired();
            } else if constexpr (std::is_same_v<E, WriteFailed>) {
                listGoingOut_ = false;
                return end(Outcome::PortError, received_);
            } else if constexpr (std::is_same_v<E, PortLost>) {
                listGoingOut_ = false;
                return end(Outcome::PortError, received_);
            } else if constexpr (std::is_same_v<E, Cancel>) {
                return end(Outcome::Cancelled, received_);
            } else if constexpr (std::is_same_v<E, OutputDrained>) {
                listGoingOut_ = false;
                return {};
            } else {
                static_assert(std::is_same_v<E, ClearReceive>);
                // A waiting request keeps what it has of its reply.
                if (!waiting())
                    clearReceived();
                return {};
            }
        },
        event);
}

Actions Exchange::send(const Send& event) {
    if (waiting())
        return {Refuse{Refusal::Waiting}};
    // A frame queued behind a list would reach the handset only when the
    // list is out, long after its reply timer started; and its reply could
    // not be told from the list's.
    if (listGoingOut_)
        return {Refuse{Refusal::ListGoingOut}};

    const bool polled = isPolled(event.kind);
    const bool startsExchange = polled || event.replyTimeout.has_value();
    Actions actions;
    // A later send takes the place of the frame whose reply was awaited: its
    // reply can no longer be told apart from the new one's.
    if (startsExchange && pending_)
        actions = end(Outcome::Superseded, received_);
    clearReceived();
    lastReply_.clear();
    replyTimedOut_ = false;
    if (startsExchange)
        pending_ = Pending{event.kind, polled};
    if (polled)
        actions.push_back(DiscardInput{});
    if (startsExchange && event.replyTimeout) {
        actions.push_back(StartTimer{*event.replyTimeout});
        timerRunning_ = true;
    }
    if (event.kind == Kind::List)
        listGoingOut_ = true;
    // Last: should the write fail, the failure ends what is set up here.
    actions.push_back(Write{event.frame});
    return actions;
}

Actions Exchange::receive(const Bytes& event) {
    if (waiting())
        return receivePolled(event.bytes);
    // What is left after cutting holds no terminator: new characters without
    // one cannot complete a reply, and the buffer need not be searched again.
    const bool mayHoldReply =
        !freeOfTerminators_ || event.bytes.contains(wire::CR) || event.bytes.contains(wire::ETX);
    received_.append(event.bytes);
    if (!mayHoldReply) {
        keepWithinLimit();
        return {};
    }
    return cutReplies(event.traceOn);
}

// A polled reply is complete when the characters end with ETX; nothing is
// cut or shown on the way.
Actions Exchange::receivePolled(const QByteArray& bytes) {
    received_.append(bytes);
    freeOfTerminators_ = false;
    if (!received_.endsWith(wire::ETX)) {
        keepWithinLimit();
        return {};
    }
    return end(polledOutcome(pending_->kind, received_), received_);
}

Actions Exchange::cutReplies(bool traceOn) {
    Actions actions;
    while (std::optional<wire::ReplyCut> cut = wire::cutReply(received_)) {
        lastReply_ = cut->reply;
        const wire::ReplyKind kind = wire::classifyReply(cut->reply, traceOn);
        const std::optional<Kind> awaitedBy =
            pending_ ? std::optional<Kind>(pending_->kind) : std::nullopt;
        const bool ends = endsPending(*cut, kind);
        if (ends && timerRunning_) {
            actions.push_back(StopTimer{});
            timerRunning_ = false;
        }
        actions.push_back(ShowReply{cut->reply, cut->foundByEtx, kind, awaitedBy});
        if (ends) {
            actions.push_back(Ended{pending_->kind, outcomeOf(cut->reply), cut->reply});
            pending_.reset();
        }
    }
    freeOfTerminators_ = true;
    keepWithinLimit();
    return actions;
}

// The reply timer stops where the handset has answered: at an ETX while no
// CR is buffered, at a three-character acknowledgement, and, for an AT
// command, at the radio module's final "OK" or "ERROR".
bool Exchange::endsPending(const wire::ReplyCut& cut, wire::ReplyKind kind) const {
    if (!pending_)
        return false;
    if (cut.foundByEtx || kind == wire::ReplyKind::AckOk || kind == wire::ReplyKind::AckFailed)
        return true;
    if (pending_->kind != Kind::AtCommand)
        return false;
    const QByteArray word = lineWord(cut.reply);
    return word == "OK" || word == "ERROR";
}

Outcome Exchange::outcomeOf(const QByteArray& reply) const {
    if (reply.size() == kAcknowledgementLength && reply.at(0) == wire::STX)
        return reply.at(1) == wire::ACK ? Outcome::Acknowledged : Outcome::Refused;
    if (pending_->kind == Kind::AtCommand) {
        const QByteArray word = lineWord(reply);
        if (word == "OK")
            return Outcome::Acknowledged;
        if (word == "ERROR")
            return Outcome::Refused;
    }
    return Outcome::Unreadable;
}

Actions Exchange::timerExpired() {
    if (!timerRunning_)
        return {};
    timerRunning_ = false;
    replyTimedOut_ = true;
    return end(Outcome::NoReply, received_);
}

Actions Exchange::end(Outcome outcome, const QByteArray& reply) {
    if (!pending_)
        return {};
    Actions actions;
    if (timerRunning_) {
        actions.push_back(StopTimer{});
        timerRunning_ = false;
    }
    actions.push_back(Ended{pending_->kind, outcome, reply});
    pending_.reset();
    return actions;
}

void Exchange::clearReceived() {
    received_.clear();
    freeOfTerminators_ = true;
}

// Characters without a terminator beyond the limit are noise: the oldest
// go, so whatever ends the flood is still seen whole.
void Exchange::keepWithinLimit() {
    if (received_.size() > kReceiveLimit)
        received_.remove(0, received_.size() - kReceiveLimit);
}

} // namespace exchange
