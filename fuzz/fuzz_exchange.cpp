// Random event sequences through the exchange machine, driven the way the
// link drives it: the caller runs a model reply timer from the StartTimer and
// StopTimer actions, lets it fire only while it runs (now and then a stale
// expiry comes too, which must change nothing), and feeds WriteFailed only
// right after a send whose write it let fail. Beside the machine it keeps its
// own account of the exchange pending and aborts where the two disagree.
//
// Each event takes one byte: the low four bits choose it, the high ones and
// the bytes after it its details. Received bytes are tokens worth seeing on
// the line (frame characters, acknowledgements, "OK", identity replies) or
// raw input, cut into chunks one byte at a time, all at once or at random.
#include "engine/link/Exchange.h"
#include "engine/link/Wire.h"

#include <QByteArray>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <random>
#include <string_view>
#include <type_traits>
#include <variant>

namespace {

using exchange::Kind;
using exchange::Outcome;

// `frameOf` indexes its table by the numeric value of Kind, and its six frames are listed in this
// same order.
constexpr std::array kKinds{Kind::Command,   Kind::Parameter, Kind::List,
                            Kind::AtCommand, Kind::Identity,  Kind::Calibration};

// Received streams are assembled from these pieces, chosen by input bytes. Short inputs therefore
// reach whole, broken and partial replies more often than raw bytes would.
constexpr auto kTokens = std::to_array<std::string_view>({
    "\x02",
    "\x03",
    "\x06",
    "\x15",
    "\r",
    "\x01",
    "\n",
    "OK\r",
    "ERROR\r",
    " OK \r\n",
    "AT+X\r",
    "A",
    "K",
    "R",
    "N",
    ",",
    "0",
    "x",
    "\x02\x06\x03",
    "\x02\x15\x03",
    "\x02\x06\r",
    "\x02KRN12,34\x03",
    "\x01\x06"
    "4F\x03",
    "\x01\x15\x03",
    "\x02L:1\x03",
    "\x02"
    "C\x03",
});

// A flood of a megabyte costs time; two are enough to pass the receive limit.
constexpr int kMostFloods = 2;
// Two bytes past the limit, so that the longest tail `flood()` takes still exceeds it.
constexpr qsizetype kLongestFlood = exchange::Exchange::kReceiveLimit + 2;
// The event byte of a flood. Not 0xFF: mutations insert runs of it so often
// that nearly every input would flood.
constexpr uint8_t kFloodEvent = 0x5F;

// Identity and Calibration exchanges are polled: their reply stays in the receive buffer and is
// never shown.
bool isPolled(Kind kind) {
    return kind == Kind::Identity || kind == Kind::Calibration;
}

const QByteArray& frameOf(Kind kind) {
    static const std::array<QByteArray, kKinds.size()> frames{
        QByteArray("\x02"
                   "C1\x03"),
        QByteArray("\x02P:1,2\x03"),
        QByteArray("\x02L:1\x03"),
        QByteArray("AT+X\r"),
        QByteArray("\x02P?\x03"),
        QByteArray("\x01(LA)\x03"),
    };
    return frames.at(std::size_t(kind));
}

// A flood is `kLongestFlood` copies of the filler, optionally with an ETX as its last byte.
QByteArray makeFlood(char filler, bool endsWithEtx) {
    QByteArray flood(kLongestFlood, filler);
    if (endsWithEtx)
        flood.back() = wire::ETX;
    return flood;
}

// There are four variants, two fillers each with or without a final ETX, and the variant is taken
// modulo 4.
const QByteArray& longestFlood(int variant) {
    static const std::array<QByteArray, 4> floods{makeFlood('K', false), makeFlood('K', true),
                                                  makeFlood(wire::NAK, false),
                                                  makeFlood(wire::NAK, true)};
    return floods.at(variant % floods.size());
}

// Reads the fuzz data front to back. Past the end, `next()` gives 0 and `take()` gives fewer
// bytes, so an event at the tail still gets its details.
class Input {
public:
    Input(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    bool exhausted() const { return at_ >= size_; }
    uint8_t next() { return exhausted() ? 0 : data_[at_++]; }

    QByteArray take(std::size_t count) {
        // The count is clamped so that a take never reads past the end of the data.
        count = std::min(count, size_ - at_);
        const QByteArray taken(reinterpret_cast<const char*>(data_ + at_), qsizetype(count));
        at_ += count;
        return taken;
    }

private:
    const uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

// What set off a batch of actions; it decides which of them may come.
enum class Cause { Send, Bytes, Timer, WriteFailed, PortLost, Cancel, Quiet };

// Says which outcome each cause may end an exchange with. For example, a send can only supersede,
// a time-out only gives NoReply, and drain and clear (Quiet) may end none.
bool outcomeFits(Cause cause, Outcome outcome) {
    switch (cause) {
    case Cause::Send:
        return outcome == Outcome::Superseded;
    case Cause::Bytes:
        return outcome == Outcome::Acknowledged || outcome == Outcome::Refused ||
               outcome == Outcome::Unreadable;
    case Cause::Timer:
        return outcome == Outcome::NoReply;
    case Cause::WriteFailed:
    case Cause::PortLost:
        return outcome == Outcome::PortError;
    case Cause::Cancel:
        return outcome == Outcome::Cancelled;
    case Cause::Quiet:
        return false;
    }
    return false;
}

// Plays the link's part. It feeds events to `exchange_`, carries out the actions into its own
// model (timer, pending exchange, list flag, time-out flag), and after every event checks that the
// machine's accessors agree with that model.
class Caller {
public:
    void run(Input& input) {
        while (!input.exhausted())
            step(input);
        finish();
    }

private:
    // `polled` is recorded when the exchange starts, so the model knows of a wait without asking
    // the machine.
    struct Expected {
        Kind kind;
        bool polled;
    };

    // The running state of one Send batch, checked action by action.
    struct SendBatch {
        const exchange::Send& send;
        bool startsExchange;
        bool written = false;
    };

    // The low four bits choose the event. For sends, a high nibble of 14 or 15 (one in eight) also
    // makes the write fail.
    void step(Input& input) {
        const uint8_t event = input.next();
        const int high = event >> 4;
        switch (event % 16) {
        case 0:
        case 1:
        case 2:
        case 3:
            send(input.next(), high >= 14);
            break;
        case 4:
        case 5:
        case 6:
        case 7:
            receiveTokens(input);
            break;
        case 8:
            receiveRaw(input);
            break;
        case 9:
            // Event 9 fires only a running timer. Event 10 also sends an expiry when none runs,
            // which must be ignored.
            if (timerRuns_)
                fireTimer();
            break;
        case 10:
            if (timerRuns_)
                fireTimer();
            else
                fireStaleTimer();
            break;
        case 11:
            loseThePort();
            break;
        case 12:
            cancel();
            break;
        case 13:
            drainOutput();
            break;
        case 14:
            clearReceive();
            break;
        default:
            // Only byte 0x5F floods; the other bytes with low nibble 15 toggle trace.
            if (event == kFloodEvent)
                flood(input.next());
            else
                toggleTrace();
            break;
        }
    }

    void send(uint8_t detail, bool writeFails) {
        const Kind kind = kKinds.at(detail % kKinds.size());
        // Polled kinds are always timed; other kinds are timed unless the detail's top bit is set.
        // Only a timed send starts an exchange, and its timeout is 1 to 64 ms.
        const bool timed = isPolled(kind) || (detail & 0x80) == 0;
        const exchange::Send send{kind, frameOf(kind),
                                  timed ? std::optional(std::chrono::milliseconds(1 + detail % 64))
                                        : std::nullopt};
        // The state is taken before `handle()`, so a refusal is judged by the machine as it was
        // when the send came.
        const bool waitingBefore = waiting();
        const bool refusedAsListGoingOut = listGoingOut_;
        const QByteArray receivedBefore = exchange_.receiveBuffer();
        ++events_;
        const exchange::Actions actions = exchange_.handle(send);
        // A wait refuses any send with Waiting. A list still going out refuses with ListGoingOut.
        // A wait is checked first.
        if (waitingBefore) {
            requireOnlyRefusal(actions, exchange::Refusal::Waiting, receivedBefore);
            return;
        }
        if (refusedAsListGoingOut) {
            requireOnlyRefusal(actions, exchange::Refusal::ListGoingOut, receivedBefore);
            return;
        }
        carryOutSend(actions, SendBatch{send, timed});
        if (writeFails)
            failTheWrite(timed);
    }

    void requireOnlyRefusal(const exchange::Actions& actions, exchange::Refusal reason,
                            const QByteArray& receivedBefore) {
        require(actions.size() == 1, "a refused send did more than refuse");
        const auto* refusal = std::get_if<exchange::Refuse>(&actions.front());
        require(refusal && refusal->reason == reason, "a send was refused for the wrong reason");
        // A refused send must leave the received input untouched.
        require(exchange_.receiveBuffer() == receivedBefore, "a refused send dropped the input");
        checkState();
    }

    void carryOutSend(const exchange::Actions& actions, SendBatch batch) {
        for (const exchange::Action& action : actions)
            std::visit([&](const auto& a) { carryOutInSend(a, batch); }, action);
        // Every accepted send must write its own frame exactly once.
        require(batch.written, "a send wrote nothing");
        if (batch.startsExchange) {
            // The previous exchange must already have ended by an Ended in this same batch, which
            // `carryOutInSend` requires to come before the write.
            require(!expected_, "a new exchange started while the last was still pending");
            expected_ = Expected{batch.send.kind, isPolled(batch.send.kind)};
        }
        // The list flag stays set until output drains, the write fails or the port is lost.
        if (batch.send.kind == Kind::List)
            listGoingOut_ = true;
        // Any accepted send clears the time-out flag.
        replyTimedOut_ = false;
        checkState();
    }

    void carryOutInSend(const exchange::Write& write, SendBatch& batch) {
        require(!batch.written, "a send wrote twice");
        require(write.bytes == batch.send.frame, "a send wrote other bytes than its frame");
        batch.written = true;
    }
    // Only polled sends may discard input, and only before the frame goes out, so earlier bytes
    // cannot be read as the new reply.
    void carryOutInSend(const exchange::DiscardInput&, SendBatch& batch) {
        require(isPolled(batch.send.kind), "input discarded for a send that does not wait");
        require(!batch.written, "input discarded after the request went out");
    }
    // The timer must start before the write, with exactly the send's own timeout.
    void carryOutInSend(const exchange::StartTimer& start, SendBatch& batch) {
        require(batch.startsExchange, "a timer started for a send that starts no exchange");
        require(start.interval == batch.send.replyTimeout, "the timer started with another time");
        require(!batch.written, "the timer started after the write");
        timerRuns_ = true;
    }
    void carryOutInSend(const exchange::StopTimer& stop, SendBatch&) { carryOut(stop); }
    void carryOutInSend(const exchange::ShowReply&, SendBatch&) { fail("a send showed a reply"); }
    void carryOutInSend(const exchange::Ended& ended, SendBatch& batch) {
        require(batch.startsExchange, "a send that starts no exchange ended one");
        require(!batch.written, "an exchange was superseded after the new frame went out");
        end(ended, Cause::Send);
    }
    void carryOutInSend(const exchange::Refuse&, SendBatch&) { fail("a send was refused"); }

    // The caller writes, and the write fails: it says so once it has carried
    // out the batch.
    void failTheWrite(bool startedExchange) {
        ++events_;
        carryOutAll(exchange_.handle(exchange::WriteFailed{}), Cause::WriteFailed);
        // A failed write also ends any list going out.
        listGoingOut_ = false;
        // The exchange this send started must be ended by its failed write.
        if (startedExchange)
            require(!expected_, "a failed write left its exchange pending");
        checkState();
    }

    void receiveTokens(Input& input) {
        // The stream is 1 to 32 tokens, and one more byte then chooses the chunking.
        const int count = 1 + input.next() % 32;
        QByteArray stream;
        for (int i = 0; i < count; ++i) {
            const std::string_view token = kTokens.at(input.next() % kTokens.size());
            stream.append(token.data(), qsizetype(token.size()));
        }
        deliverInChunks(stream, input.next());
    }

    void receiveRaw(Input& input) {
        // Raw input is 1 to 64 bytes, shorter if the data runs out. An empty take delivers
        // nothing.
        const std::size_t length = 1 + input.next() % 64;
        const uint8_t chunking = input.next();
        deliverInChunks(input.take(length), chunking);
    }

    void deliverInChunks(const QByteArray& stream, uint8_t chunking) {
        if (stream.isEmpty())
            return;
        // Chunking modulo 4: 0 sends one byte at a time, 1 sends everything at once, and 2 or 3
        // use random sizes.
        switch (chunking % 4) {
        case 0:
            for (qsizetype at = 0; at < stream.size(); ++at)
                receive(stream.mid(at, 1));
            return;
        case 1:
            receive(stream);
            return;
        default:
            deliverInRandomChunks(stream, chunking);
            return;
        }
    }

    void deliverInRandomChunks(const QByteArray& stream, uint8_t chunking) {
        std::minstd_rand sizes(chunking + 1u);
        // Bit 2 picks chunks of up to 4 or up to 64 bytes. `mid()` shortens the last chunk to what
        // remains.
        const qsizetype longest = chunking & 0x04 ? 4 : 64;
        for (qsizetype at = 0; at < stream.size();) {
            const qsizetype size = 1 + qsizetype(sizes() % longest);
            receive(stream.mid(at, size));
            at += size;
        }
    }

    // Characters without an end, up to and beyond the receive limit, and
    // sometimes with an ETX last. A flood is the tail of one made once:
    // filling a megabyte each time would cost more than the machine's work.
    void flood(uint8_t shape) {
        // At most two floods per input.
        if (floods_ == kMostFloods)
            return;
        ++floods_;
        constexpr qsizetype limit = exchange::Exchange::kReceiveLimit;
        // The size is either just over half the limit, or one of limit − 2 to limit + 2. For
        // example, shape 0x60 has bit 4 clear and `(0x60 >> 5) % 5 = 3`, giving limit + 1. Taking
        // a tail keeps an ETX variant's ETX last.
        const qsizetype size = shape & 0x10 ? limit / 2 + 1 : limit - 2 + (shape >> 5) % 5;
        const QByteArray& source = longestFlood(shape % 4);
        // The bytes are borrowed from the static flood without copying; the static outlives the
        // call.
        receive(QByteArray::fromRawData(source.constData() + source.size() - size, size));
    }

    void receive(const QByteArray& chunk) {
        // The chunk size is remembered because `checkState` lets the buffer exceed the limit by at
        // most the latest chunk.
        lastChunk_ = chunk.size();
        ++events_;
        carryOutAll(exchange_.handle(exchange::Bytes{chunk, traceOn_}), Cause::Bytes);
        checkState();
    }

    // The reply timer is single-shot: firing stops it.
    void fireTimer() {
        // The single-shot timer stops as it fires, before the machine hears of it.
        timerRuns_ = false;
        ++events_;
        carryOutAll(exchange_.handle(exchange::TimerExpired{}), Cause::Timer);
        // A time-out must end the pending exchange and set the time-out flag.
        require(!expected_, "the reply timer ran out and the exchange went on");
        replyTimedOut_ = true;
        checkState();
    }

    // A time-out that comes after the timer was stopped.
    void fireStaleTimer() {
        const QByteArray receivedBefore = exchange_.receiveBuffer();
        ++events_;
        const exchange::Actions actions = exchange_.handle(exchange::TimerExpired{});
        // With no timer running, an expiry must yield no action and leave the input as it was.
        require(actions.empty(), "a stale time-out was acted on");
        require(exchange_.receiveBuffer() == receivedBefore, "a stale time-out changed the input");
        checkState();
    }

    void loseThePort() {
        ++events_;
        carryOutAll(exchange_.handle(exchange::PortLost{}), Cause::PortLost);
        require(!expected_, "the device went away and the exchange went on");
        listGoingOut_ = false;
        checkState();
    }

    void cancel() {
        ++events_;
        carryOutAll(exchange_.handle(exchange::Cancel{}), Cause::Cancel);
        require(!expected_, "a cancelled exchange went on");
        checkState();
    }

    void drainOutput() {
        ++events_;
        carryOutAll(exchange_.handle(exchange::OutputDrained{}), Cause::Quiet);
        listGoingOut_ = false;
        checkState();
    }

    void clearReceive() {
        const QByteArray receivedBefore = exchange_.receiveBuffer();
        ++events_;
        carryOutAll(exchange_.handle(exchange::ClearReceive{}), Cause::Quiet);
        // A wait keeps its buffer, since the polled reply is read from it; otherwise clearing must
        // empty the buffer.
        if (waiting())
            require(exchange_.receiveBuffer() == receivedBefore, "a wait lost its reply");
        else
            require(exchange_.receiveBuffer().isEmpty(), "clearing kept received characters");
        checkState();
    }

    void toggleTrace() { traceOn_ = !traceOn_; }

    // The end of the input: whatever is pending must be on its way to an end.
    void finish() {
        if (timerRuns_)
            fireTimer();
        // A still-running timer is fired, and after that no exchange may remain pending.
        require(!expected_ && !exchange_.pending(), "an exchange is pending with no way to end");
    }

    void carryOutAll(const exchange::Actions& actions, Cause cause) {
        // Cleared per batch, so an Ended can only match a reply shown in the same batch.
        shownLast_.reset();
        for (const exchange::Action& action : actions) {
            std::visit(
                [&](const auto& a) {
                    using A = std::decay_t<decltype(a)>;
                    if constexpr (std::is_same_v<A, exchange::ShowReply>)
                        show(a, cause);
                    else if constexpr (std::is_same_v<A, exchange::Ended>)
                        end(a, cause);
                    else
                        carryOut(a);
                },
                action);
        }
    }

    // Outside a send, StopTimer is the only action carried out here; ShowReply and Ended go to
    // `show()` and `end()`.
    void carryOut(const exchange::StopTimer&) { timerRuns_ = false; }
    void carryOut(const exchange::Write&) { fail("a write that no send asked for"); }
    void carryOut(const exchange::DiscardInput&) { fail("input discarded outside a send"); }
    void carryOut(const exchange::StartTimer&) { fail("a timer started outside a send"); }
    void carryOut(const exchange::Refuse&) { fail("a refusal outside a send"); }

    void show(const exchange::ShowReply& shown, Cause cause) {
        require(cause == Cause::Bytes, "a reply shown without bytes received");
        // Polled replies are never shown; they stay in the receive buffer.
        require(!waiting(), "a reply cut and shown during a wait");
        require(shown.awaitedBy == pendingKind(), "a reply shown for the wrong exchange");
        shownLast_ = shown.reply;
    }

    void end(const exchange::Ended& ended, Cause cause) {
        require(expected_.has_value(), "an exchange ended that was not pending");
        require(ended.kind == expected_->kind, "an exchange ended with another kind");
        require(outcomeFits(cause, ended.outcome),
                "an exchange ended with an outcome off its cause");
        require(!timerRuns_, "an exchange ended and left its timer running");
        if (cause == Cause::Bytes)
            checkEndedByReply(ended);
        expected_.reset();
    }

    void checkEndedByReply(const exchange::Ended& ended) {
        // A non-polled exchange must end with the reply shown just before. A polled one must end
        // on a reply ending in ETX that the buffer still holds, judged as `polledOutcome()` judges
        // it.
        if (!expected_->polled) {
            require(shownLast_ == ended.reply, "an exchange ended by a reply it did not show");
            return;
        }
        require(ended.reply.endsWith(wire::ETX), "a wait ended before its reply was complete");
        // The windows read the polled reply from RxBuffer once the wait is over.
        require(exchange_.receiveBuffer() == ended.reply,
                "RxBuffer does not hold the wait's reply");
        require(ended.outcome == exchange::polledOutcome(ended.kind, ended.reply),
                "a polled reply was judged otherwise than the windows judge it");
    }

    void checkState() const {
        require(exchange_.pending() == expected_.has_value(), "pending() disagrees");
        require(exchange_.waiting() == waiting(), "waiting() disagrees");
        require(exchange_.timerRunning() == timerRuns_,
                "timerRunning() disagrees with the actions");
        // Together with the next check: an exchange is pending exactly while the model's timer
        // runs.
        require(!expected_ || timerRuns_, "an exchange is pending with its timer stopped");
        require(expected_ || !timerRuns_, "the timer runs with no exchange pending");
        require(exchange_.listGoingOut() == listGoingOut_, "listGoingOut() disagrees");
        require(exchange_.replyTimedOut() == replyTimedOut_, "replyTimedOut() disagrees");
        // The buffer may exceed `kReceiveLimit` by at most the size of the last chunk received.
        require(exchange_.receiveBuffer().size() <= exchange::Exchange::kReceiveLimit + lastChunk_,
                "the receive buffer grew beyond its limit");
    }

    bool waiting() const { return expected_ && expected_->polled; }

    std::optional<Kind> pendingKind() const {
        return expected_ ? std::optional(expected_->kind) : std::nullopt;
    }

    void require(bool holds, const char* broken) const {
        if (!holds)
            fail(broken);
    }

    // Every message carries the event count, so the failing event can be found in the input.
    [[noreturn]] void fail(const char* broken) const {
        std::fprintf(stderr, "fuzz_exchange: %s (event %d)\n", broken, events_);
        std::abort();
    }

    exchange::Exchange exchange_;
    // The model's pending exchange, set when a timed send is carried out and cleared by its Ended.
    std::optional<Expected> expected_;
    // The reply shown in the current batch, if any.
    std::optional<QByteArray> shownLast_;
    bool timerRuns_ = false;
    bool listGoingOut_ = false;
    bool replyTimedOut_ = false;
    bool traceOn_ = false;
    // The size of the latest chunk, used by the receive-limit check.
    qsizetype lastChunk_ = 0;
    int floods_ = 0;
    // The events handled so far, printed with every failure.
    int events_ = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input input(data, size);
    // A fresh Caller and Exchange for each input, so no input affects the next.
    Caller().run(input);
    return 0;
}
