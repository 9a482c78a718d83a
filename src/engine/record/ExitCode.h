#pragma once

#include "engine/link/Exchange.h"

// What krn-pp's exit status tells a script. With several handsets in one
// call, the highest of their statuses.
enum class ExitCode {
    Done = 0,
    Differs = 1,          // diff: the handset holds other parameters than the file
    WrongCall = 2,        // unknown command, missing or bad argument
    Refused = 3,          // the handset answered NAK
    NoReply = 4,          // the reply timer ran out
    PortError = 5,        // the port could not be opened or written
    BadInputFile = 6,     // parameter, list or record file missing, unreadable or refused
    InvalidReply = 7,     // a reply that cannot be taken apart
    ResultNotWritten = 8, // standard output closed or full
    NotVerified = 9,      // write: the handset holds other values than were sent
    Stopped = 10,         // SIGINT or SIGTERM ended the run; its rows are completed
};

// The status an exchange's outcome gives a run, in krn-pp and in the window
// tool's rows alike. A wait that ended without a reply of its own (superseded,
// cancelled) counts as no reply.
constexpr ExitCode exitCodeOf(exchange::Outcome outcome) {
    switch (outcome) {
    case exchange::Outcome::Acknowledged:
        return ExitCode::Done;
    case exchange::Outcome::Refused:
        return ExitCode::Refused;
    case exchange::Outcome::PortError:
        return ExitCode::PortError;
    case exchange::Outcome::Unreadable:
        return ExitCode::InvalidReply;
    case exchange::Outcome::NoReply:
    case exchange::Outcome::Superseded:
    case exchange::Outcome::Cancelled:
        break;
    }
    return ExitCode::NoReply;
}
