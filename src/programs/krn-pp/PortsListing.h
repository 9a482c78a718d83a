#pragma once

#include "engine/platform/PortListing.h"
#include "engine/record/ExitCode.h"
#include "engine/session/Invocation.h"
#include "engine/session/PortProbe.h"
#include "engine/session/Telling.h"
#include "programs/krn-pp/ConsoleResults.h"

#include <QObject>

#include <memory>

// krn-pp ports: a line per port number with its device and what its USB
// adapter tells, the fields separated by tabs; with --probe a last field
// with the identity of the handset that answers "P?" there, or why none does.
// A listing is a result whatever it finds: the status is 0 unless the output
// fails. It changes nothing, so it keeps no rows in the production record.
class PortsListing : public QObject {
    Q_OBJECT

public:
    PortsListing(const session::Invocation& invocation, StreamOutput& out,
                 session::Telling& telling, QObject* parent = nullptr);
    ~PortsListing() override;

    void start();

Q_SIGNALS:
    void finished(ExitCode code);

private:
    void print(const QList<session::ProbedPort>& probed);

    const session::Invocation& invocation_;
    StreamOutput& out_;
    session::Telling& telling_;
    QList<portlist::PortEntry> entries_;
    std::unique_ptr<ProbeRound> round_;
};
