/*
 * Builds one Sending entry per kind of exchange. A field that is left unset keeps the struct's
 * default. So the identity and calibration requests go out unframed and without a traffic line,
 * and are timed from when the write returns.
 */
#include "engine/link/Sending.h"

#include "engine/link/SentFrames.h"
#include "engine/link/ServiceCommands.h"

using namespace std::chrono_literals;

namespace sending {

namespace {

// Only commands wait 3 s; the other timed exchanges default to 2 s.
constexpr auto kSendReplyTimeout = 3000ms;
constexpr auto kShortReplyTimeout = 2000ms;

} // namespace

Sending command(const QByteArray& frame) {
    return {.kind = exchange::Kind::Command,
            .frame = frame,
            .replyTimeout = kSendReplyTimeout,
            .trafficLine = TrafficObserver::Sent::Command,
            .framed = true};
}

Sending parameterRecord(const QByteArray& record) {
    return {.kind = exchange::Kind::Parameter,
            .frame = record,
            .replyTimeout = kShortReplyTimeout,
            .trafficLine = TrafficObserver::Sent::Silent,
            .framed = true};
}

// A list keeps framed and trafficLine at their defaults, so it goes out as given and leaves the
// traffic box and its clock alone.
Sending list(const QByteArray& record) {
    return {.kind = exchange::Kind::List,
            .frame = record,
            .replyTimeout = kShortReplyTimeout,
            .timedFromLastByte = true,
            .textOnceHanded = true};
}

// Unlike the identity request, a missing timeout stays none here, so the replies to the AT command
// are only logged.
Sending atCommand(const QByteArray& command,
                  std::optional<std::chrono::milliseconds> replyTimeout) {
    return {.kind = exchange::Kind::AtCommand,
            .frame = command,
            .replyTimeout = replyTimeout,
            .trafficLine = TrafficObserver::Sent::AtCommand,
            .framed = true};
}

Sending identityRequest(std::optional<std::chrono::milliseconds> replyTimeout) {
    return {.kind = exchange::Kind::Identity,
            .frame = sentframes::identityRequest(),
            .replyTimeout = replyTimeout.value_or(kShortReplyTimeout)};
}

Sending calibrationRequest() {
    return {.kind = exchange::Kind::Calibration,
            .frame = service::calibrationRequest(),
            .replyTimeout = kShortReplyTimeout,
            .remembered = false};
}

} // namespace sending
