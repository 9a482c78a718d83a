/*
 * Decides whether a parsed call opens ports, and which production record it names.
 */
#include "engine/session/Invocation.h"

namespace session {

bool Invocation::talksToHandsets() const {
    // The ports command opens them only when asked to probe them with "P?".
    if (command == Command::Ports)
        return probe;
    return command != Command::Help && command != Command::Version && command != Command::Records &&
           command != Command::Range;
}

} // namespace session

record::Location recordLocation(const session::Invocation& invocation) {
    return invocation.record.value_or(
        record::Location::file(record::ProductionRecord::defaultPath()));
}
