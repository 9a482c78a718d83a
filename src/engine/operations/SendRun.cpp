#include "engine/operations/SendRun.h"

namespace operations {

SendRun::SendRun(const char* program, const SendIntent& intent, const QByteArray& frame,
                 const record::SendPlace& place, const QString& identityRead)
    : intent_(intent) {
    record::Row row = record::sendRow(program, intent.command, place);
    row.identityBefore = identityRead;
    // A send that gives an identity leaves it unknown until the handset has
    // taken the send; any other leaves the identity as it was.
    row.identityAfter = intent.identityGiven.isEmpty() ? identityRead : QString();
    row.file = intent.file;
    row.fileSha256 = intent.fileSha256;
    // Whatever stands for a registration's PIN is kept as one "*".
    row.recordSent = intent.recordSent.isEmpty() ? record::recordSent(frame) : intent.recordSent;
    begun_ = record::begunRow(row);
}

std::optional<record::Row> SendRun::sent(qint64 elapsedMs) {
    if (!intent_.awaitsNoReply)
        return std::nullopt;
    return completion(QStringLiteral("Sent"), ExitCode::Done, elapsedMs);
}

// The identity requests of others are no part of the run until its own
// read-back is due; an acknowledged set to be checked waits for it.
std::optional<record::Row> SendRun::ended(const exchange::Ended& ended, qint64 elapsedMs) {
    const bool identity = ended.kind == exchange::Kind::Identity;
    if (step_ == Step::Reply) {
        if (identity)
            return std::nullopt;
        if (intent_.readBack && ended.outcome == exchange::Outcome::Acknowledged) {
            step_ = Step::ReadBack;
            return std::nullopt;
        }
        return completion(ended.outcome, elapsedMs);
    }
    if (!identity)
        return overtaken(elapsedMs);
    if (ended.outcome != exchange::Outcome::Acknowledged)
        return completion(ended.outcome, elapsedMs);
    return readBack(ended.reply, elapsedMs);
}

record::Row SendRun::overtaken(qint64 elapsedMs) {
    return completion(exchange::Outcome::Acknowledged, elapsedMs);
}

record::Row SendRun::givenUp(exchange::Outcome outcome, qint64 elapsedMs) {
    return completion(outcome, elapsedMs);
}

record::Row SendRun::stopped(qint64 elapsedMs) {
    return completion(QStringLiteral("Stopped"), ExitCode::Stopped, elapsedMs);
}

record::Row SendRun::endedAs(const QString& outcome, ExitCode status, qint64 elapsedMs,
                             const QString& identityRead) const {
    record::Row row = completion(outcome, status, elapsedMs);
    if (!identityRead.isEmpty())
        row.identityAfter = identityRead;
    return row;
}

record::Row SendRun::completion(const QString& outcome, ExitCode status, qint64 elapsedMs) const {
    record::Row row = begun_;
    record::endRow(row, outcome, status, elapsedMs);
    return completed(row);
}

record::Row SendRun::completion(exchange::Outcome outcome, qint64 elapsedMs) const {
    record::Row row = begun_;
    record::endRow(row, outcome, elapsedMs);
    return completed(row);
}

// The identity given is the handset's once the send has succeeded.
record::Row SendRun::completed(record::Row row) const {
    if (!intent_.identityGiven.isEmpty() && row.status == int(ExitCode::Done))
        row.identityAfter = intent_.identityGiven;
    return record::completionRow(begun_, row);
}

// What the handset holds now, as krn-pp's check reads it: a reply the strict
// verdict refuses tells nothing held, so the set counts as not verified.
record::Row SendRun::readBack(const QByteArray& reply, qint64 elapsedMs) const {
    const auto checked = params::checkIdentityReply(reply);
    const auto* read = std::get_if<params::CheckedReply>(&checked);
    const bool same = read && params::differences(*intent_.readBack, read->entries).isEmpty();
    record::Row row = completion(same ? QStringLiteral("Verified") : QStringLiteral("NotVerified"),
                                 same ? ExitCode::Done : ExitCode::NotVerified, elapsedMs);
    if (read)
        row.identityAfter = read->identity.identity;
    return row;
}

} // namespace operations
