#pragma once

#include "cli/CommandLine.h"
#include "cli/ConsoleFeedback.h"
#include "link/DeviceLink.h"

// What every link of krn-pp starts from, whether it carries out a command or
// only looks for a handset.
namespace cli {

// The windows' line settings on `port`'s number, with the device it maps to
// (or was given by name) standing for that number.
void prepareLink(DeviceLink& link, const Port& port);

// Every frame the link sends and every reply, as the traffic box shows them,
// as messages on `feedback`.
void showTraffic(DeviceLink& link, ConsoleFeedback& feedback);

} // namespace cli
