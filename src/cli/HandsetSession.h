#pragma once

#include "cli/CommandLine.h"
#include "cli/ConsoleFeedback.h"
#include "cli/ExitCode.h"
#include "cli/ResultOutput.h"
#include "link/DeviceLink.h"
#include "link/ServiceCommands.h"
#include "params/ParameterRecord.h"

#include <QObject>
#include <QTimer>

#include <cstdio>
#include <functional>

// One run of krn-pp against one handset: reads and checks its input, opens
// the port, carries out the command through the link's exchanges and tells
// how it ended. It never blocks: each step goes on when the link reports the
// outcome of the last exchange, so several sessions can share one event loop.
// Results go to `out`, messages to `err`, each starting with "krn-pp:".
class HandsetSession : public QObject {
    Q_OBJECT

public:
    HandsetSession(const cli::Invocation& invocation, ResultOutput& out, std::FILE* err,
                   QObject* parent = nullptr);

    // Starts the run; finished() tells how it ended.
    void start();

Q_SIGNALS:
    void finished(ExitCode code);

private:
    using Continuation = std::function<void(const exchange::Ended&)>;

    ExitCode readInput();
    ExitCode openPort();
    void carryOut();
    void identify();
    void read();
    void write();
    void list();
    void sendService(const service::Command& command);
    void calibrate();
    void registerWithPin();

    void receiveIdentity(std::function<void(const params::CheckedReply&)> then);
    // After a send routine: `then` hears the outcome of the exchange it
    // started. A link that never told would leave the run hanging, so a
    // deadline of its own ends it a second after the reply timer.
    void expect(bool handedToPort, Continuation then);
    void exchangeEnded(const exchange::Ended& ended);
    void deadlinePassed();
    // The status for an outcome that ends the run, with its message.
    ExitCode failure(const exchange::Ended& ended);
    void printAcknowledgement(const exchange::Ended& ended);
    void finish(ExitCode code);
    void showTraffic();

    const cli::Invocation& invocation_;
    ResultOutput& out_;
    ConsoleFeedback feedback_;
    DeviceLink link_;
    QTimer deadline_;
    Continuation continuation_;
    std::chrono::milliseconds replyTimeout_{0};
    params::ParameterEntries fileEntries_;
    QList<QByteArray> listLines_;
    bool finished_ = false;
};
