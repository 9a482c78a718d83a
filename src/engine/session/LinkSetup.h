#pragma once

#include "engine/link/DeviceLink.h"
#include "engine/session/Invocation.h"
#include "engine/session/PlaceFeedback.h"

#include <chrono>

// What every link of krn-pp starts from, whether it carries out a command or
// only looks for a handset.
namespace session {

// A reply timer the link failed to honour is given this much more before
// krn-pp gives up on its own.
inline constexpr std::chrono::milliseconds kDeadlineMargin{1000};

// Seconds as krn-pp's messages give them: "3", "0,5".
QString secondsText(std::chrono::milliseconds interval);

// The windows' line settings on `port`'s number, with the device it maps to
// (or was given by name) standing for that number.
void prepareLink(DeviceLink& link, const Port& port);

// Every frame the link sends and every reply, as the traffic box shows them,
// as messages on `feedback`, for as long as `context` lives; a
// registration's `pin` hidden however it came back.
void showTraffic(DeviceLink& link, PlaceFeedback& feedback, const QObject* context,
                 const QByteArray& pin = {});

} // namespace session
