#pragma once

// What krn-pp's exit status tells a script.
enum class ExitCode {
    Done = 0,
    WrongCall = 2,        // unknown command, missing or bad argument
    Refused = 3,          // the handset answered NAK
    NoReply = 4,          // the reply timer ran out
    PortError = 5,        // the port could not be opened or written
    BadInputFile = 6,     // parameter or list file missing, unreadable or refused
    InvalidReply = 7,     // a reply that cannot be taken apart
    ResultNotWritten = 8, // standard output closed or full
};
