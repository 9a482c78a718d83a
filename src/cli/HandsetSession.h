#pragma once

#include "cli/CommandLine.h"
#include "cli/ConsoleFeedback.h"
#include "cli/ExitCode.h"
#include "link/DeviceLink.h"
#include "link/ServiceCommands.h"
#include "params/ParameterRecord.h"

#include <cstdio>
#include <variant>

// One run of krn-pp: opens the port, carries out the command through the
// same link routines the windows use, and tells how it ended. Results go to
// `out`, messages to the feedback's stream.
class HandsetSession {
public:
    HandsetSession(const cli::Invocation& invocation, std::FILE* out, std::FILE* err);

    ExitCode run();

private:
    ExitCode openPort();
    ExitCode carryOut();
    ExitCode identify();
    ExitCode read();
    ExitCode write();
    ExitCode list();
    ExitCode sendService(const service::Command& command);
    ExitCode calibrate();
    ExitCode registerWithPin();

    std::variant<params::IdentityReply, ExitCode> receiveIdentity();
    // After a frame went out with a reply timer: how the handset answered.
    ExitCode awaitReply(bool handedToPort);
    ExitCode failureAfterSend() const;
    void showTraffic();
    void print(const QByteArray& text);
    void printLine(const QString& line);

    const cli::Invocation& invocation_;
    std::FILE* out_;
    ConsoleFeedback feedback_;
    DeviceLink link_;
};
