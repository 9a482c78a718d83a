#pragma once

#include "engine/link/Exchange.h"
#include "engine/params/ParameterRecord.h"
#include "engine/record/Row.h"
#include "engine/record/SendRow.h"

#include <QString>

#include <optional>

namespace operations {

// What a send is for, as the one who sends it knows it: its rows are built
// from this, never from the bytes that went out.
struct SendIntent {
    // As krn-pp names the command: "write", "list", "service rest" ...
    QString command;
    // What the record keeps of the frame, when not the frame as it went out:
    // a list its head and its number of lines.
    QString recordSent;
    // The identity a parameter record gives the handset; empty when it keeps
    // the one it has.
    QString identityGiven;
    // The file the send comes from and the SHA-256 of its bytes; empty for
    // none.
    QString file;
    QString fileSha256;
    // A parameter set that is read back and compared once the handset has
    // acknowledged it: the run ends Verified or NotVerified.
    std::optional<params::ParameterEntries> readBack;
    // Sent without a reply timer (the windows' registration): the run ends
    // as sent once the frame is out.
    bool awaitsNoReply = false;
};

// The rows of one send that changes a handset: a begun row as its frame goes
// out, a completion once it has ended. A pure machine: the exchanges' ends go
// in, the rows to keep come out.
class SendRun {
public:
    // `frame`: as it went out, a registration's PIN in it masked or not;
    // `identityRead`: the identity last read from the handset on the port,
    // empty when none is known.
    SendRun(const char* program, const SendIntent& intent, const QByteArray& frame,
            const record::SendPlace& place, const QString& identityRead);

    // Kept before anything else of the run: should the tool end unexpectedly,
    // the record still tells what was about to change the handset.
    const record::Row& begun() const { return begun_; }
    // The completion when the frame needs no reply.
    std::optional<record::Row> sent(qint64 elapsedMs);
    // An exchange has ended: the completion, or nothing while the run waits
    // for its read-back (or the exchange was none of its own).
    std::optional<record::Row> ended(const exchange::Ended& ended, qint64 elapsedMs);
    // Another send begins before the read-back came: what the acknowledgement
    // said stands, unchecked.
    record::Row overtaken(qint64 elapsedMs);
    // The run ended as its sender judged it (krn-pp's checks and status);
    // `identityRead`: what a read-back found the handset to hold, empty when
    // it was not read back.
    record::Row endedAs(const QString& outcome, ExitCode status, qint64 elapsedMs,
                        const QString& identityRead = {}) const;
    // The run is given up (the tool ends) or stopped (by a signal).
    record::Row givenUp(exchange::Outcome outcome, qint64 elapsedMs);
    record::Row stopped(qint64 elapsedMs);

    bool waitsForReadBack() const { return step_ == Step::ReadBack; }

private:
    enum class Step { Reply, ReadBack };

    record::Row completion(const QString& outcome, ExitCode status, qint64 elapsedMs) const;
    record::Row completion(exchange::Outcome outcome, qint64 elapsedMs) const;
    record::Row readBack(const QByteArray& reply, qint64 elapsedMs) const;
    record::Row completed(record::Row row) const;

    SendIntent intent_;
    record::Row begun_;
    Step step_ = Step::Reply;
};

} // namespace operations
