#pragma once

#include "engine/link/Wire.h"

#include <QByteArray>

#include <chrono>
#include <optional>
#include <variant>
#include <vector>

// One frame sent and what came of it, as a machine without I/O: the link feeds
// it what happened (a send, bytes from the line, the reply timer, the port
// going away, a cancel) and carries out what it answers (write these bytes,
// start or stop the timer, show this reply, this exchange has ended). No port,
// no timer and no clock inside, so tables and a fuzzer can drive it.
//
// A frame sent with a reply timer, and every polled request, is an exchange
// that ends exactly once with one outcome. While a polled request waits for
// its reply, or a list record still leaves the port, nothing else goes out.
namespace exchange {

enum class Kind {
    Command,     // Senden of the main window
    Parameter,   // Senden of the parameter window
    List,        // the base-station list record
    AtCommand,   // SendenAT: an exchange only when a reply timer is asked for
    Identity,    // "P?", polled: the caller waits for its reply
    Calibration, // SOH "(LA)" ETX, polled
};

enum class Outcome {
    Acknowledged, // STX ACK, a line "OK" to an AT command, or a complete polled reply
    Refused,      // STX and another result character, a line "ERROR", a refused calibration
    NoReply,      // the reply timer ran out
    Unreadable,   // a reply ended the exchange but says neither yes nor no
    PortError,    // the frame could not be written, or the device went away
    Superseded,   // a later send took over before the reply came
    Cancelled,    // the wait was given up (a window closed during it)
};

const char* kindName(Kind kind);
const char* outcomeName(Outcome outcome);

// Events.
struct Send {
    Kind kind;
    QByteArray frame; // exactly what goes on the line
    // Without one, an AtCommand starts no exchange. Polled kinds always have one.
    std::optional<std::chrono::milliseconds> replyTimeout;
};
struct Bytes {
    QByteArray bytes;
    bool traceOn = false; // while the trace is on, every reply is logged
};
struct TimerExpired {};
struct WriteFailed {};
struct PortLost {};      // the device hung up; bytes that came before were fed already
struct Cancel {};        // give up the exchange pending, without a message
struct OutputDrained {}; // everything written has left the port's buffer
struct ClearReceive {};  // drop what was received and not yet cut

using Event = std::variant<Send, Bytes, TimerExpired, WriteFailed, PortLost, Cancel, OutputDrained,
                           ClearReceive>;

// Actions, to be carried out in order.
struct Write {
    QByteArray bytes;
};
struct DiscardInput {}; // what the device had queued must not stand in front of the reply
struct StartTimer {
    std::chrono::milliseconds interval;
};
struct StopTimer {};
// A reply cut out of the received characters, for the windows to show: cut at
// an ETX while no CR was buffered (the main status line shows the send's
// status text), then evaluated by its kind.
struct ShowReply {
    QByteArray reply;
    bool cutAtEtx = false;
    wire::ReplyKind kind = wire::ReplyKind::LogLine;
    std::optional<Kind> awaitedBy; // the exchange pending when it came
};
struct Ended {
    Kind kind;
    Outcome outcome;
    QByteArray reply; // what came: the reply that ended it, or what had arrived
};
enum class Refusal {
    Waiting,      // a polled request waits for its reply
    ListGoingOut, // a list record is still leaving the port
};
struct Refuse {
    Refusal reason;
};

using Action = std::variant<Write, DiscardInput, StartTimer, StopTimer, ShowReply, Ended, Refuse>;
using Actions = std::vector<Action>;

class Exchange {
public:
    // Unterminated characters kept at most; a flood beyond this is noise.
    static constexpr qsizetype kReceiveLimit = 1024 * 1024;

    Actions handle(const Event& event);

    // True while a polled request waits for its reply.
    bool waiting() const { return pending_ && pending_->polled; }
    bool pending() const { return pending_.has_value(); }
    bool listGoingOut() const { return listGoingOut_; }
    bool timerRunning() const { return timerRunning_; }

    // RxBuffer: received characters not yet cut; after a polled request, its reply.
    const QByteArray& receiveBuffer() const { return received_; }
    // ReplyText: the last reply cut.
    const QByteArray& lastReply() const { return lastReply_; }
    // ReplyTimedOut: the reply timer ran out since the last send.
    bool replyTimedOut() const { return replyTimedOut_; }

private:
    struct Pending {
        Kind kind;
        bool polled;
    };

    Actions send(const Send& event);
    Actions receive(const Bytes& event);
    Actions receivePolled(const QByteArray& bytes);
    Actions cutReplies(bool traceOn);
    Actions timerExpired();
    Actions end(Outcome outcome, const QByteArray& reply);
    bool endsPending(const wire::ReplyCut& cut, wire::ReplyKind kind) const;
    Outcome outcomeOf(const QByteArray& reply) const;
    void clearReceived();
    void keepWithinLimit();

    std::optional<Pending> pending_;
    bool timerRunning_ = false;
    bool listGoingOut_ = false;
    bool replyTimedOut_ = false;
    bool freeOfTerminators_ = true;
    QByteArray received_;
    QByteArray lastReply_;
};

// The verdict on a complete polled reply, as the windows judge it: an identity
// reply of at least 10 characters with "KRN" from the second; a calibration
// reply with ACK as second character and both nibbles.
Outcome polledOutcome(Kind kind, const QByteArray& reply);

} // namespace exchange
