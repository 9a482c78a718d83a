#include "engine/session/Jobs.h"

#include "engine/link/LinkTexts.h"
#include "engine/operations/Intents.h"

// Writing a parameter set: the handset is read first, so that its row names
// it as it was; then it gets the set with the identity given, its own, or the
// next number of the record's range, and is read back when asked for.
namespace jobs {
namespace {

// Where the option letter stands in an identity: "KRN11B000123".
constexpr qsizetype kOptionAt = 5;

// The line carries no checksum: a byte changed on the way is stored as it
// came. Reading the set back tells.
void verify(const params::ParameterEntries& sent, session::HandsetSteps& steps) {
    steps.askIdentity([sent, &steps](const params::CheckedReply& reply) {
        steps.handsetReadBack(reply.identity.identity);
        const QList<params::Difference> differing = params::differences(sent, reply.entries);
        if (differing.isEmpty()) {
            steps.found(session::Succeeded{steps.link().successText()});
            return steps.finish(ExitCode::Done, QStringLiteral("Verified"));
        }
        for (const params::Difference& difference : differing)
            steps.report(QStringLiteral("Prüfung: %1 gesendet „%2“, gelesen „%3“")
                             .arg(difference.key, difference.expected, difference.found));
        steps.finish(ExitCode::NotVerified, QStringLiteral("NotVerified"));
    });
}

void sendParameters(const Write& job, const QString& identity, const QString& sentText,
                    session::HandsetSteps& steps) {
    params::ParameterEntries entries = params::corrected(job.entries);
    entries.snr = identity;
    const QByteArray record = params::encodeRecord(entries);
    const bool verifying = job.verify;
    const operations::SendIntent intent =
        operations::writeIntent(entries, steps.command(), verifying);
    steps.beginChanging(intent, record, [record, sentText, entries, verifying, &steps] {
        steps.expect(steps.link().SendenParameter(record, sentText),
                     [entries, verifying, &steps](const exchange::Ended& ended) {
                         if (ended.outcome != exchange::Outcome::Acknowledged)
                             return steps.fail(ended);
                         if (!verifying)
                             return steps.acknowledged(ended);
                         verify(entries, steps);
                     });
    });
}

// A handset that carries a number the record gave, of this option, keeps it:
// a tray run again renumbers nothing. Any other gets the next free number,
// taken for this run before the handset is touched. Only a station's record
// is ever away; its handset waits for it then.
void numberTheHandset(const Write& job, QChar option, const QString& found,
                      session::HandsetSteps& steps) {
    const record::ProductionRecord* numbers = steps.numbers();
    if (!numbers)
        return steps.hold();
    if (found.size() > kOptionAt && found.at(kOptionAt) == option) {
        const record::TakenCheck given = numbers->wasTaken(found);
        if (!given.problem.isEmpty())
            return steps.numbersFailed(given.problem);
        if (given.taken)
            return sendParameters(job, found, linktexts::parametersSent(), steps);
    }
    const record::TakenNumber taken = numbers->takeNextNumber(option, steps.runId());
    if (taken.recordFailed)
        return steps.numbersFailed(taken.problem);
    if (!taken.problem.isEmpty()) {
        steps.report(taken.problem);
        return steps.finish(ExitCode::BadInputFile, QStringLiteral("RecordFailed"));
    }
    steps.numberTaken(taken.identity);
    sendParameters(job, taken.identity, linktexts::serialNumberSent(), steps);
}

} // namespace

// With an identity given, this is the main window's serial number send;
// without, the parameter window's send to the handset that is connected.
void write(const Write& job, session::HandsetSteps& steps) {
    steps.askIdentity([&job, &steps](const params::CheckedReply& reply) {
        const QString found = reply.identity.identity;
        steps.handsetWas(found);
        if (job.numberedOption)
            return numberTheHandset(job, *job.numberedOption, found, steps);
        if (!job.identity.isEmpty())
            return sendParameters(job, job.identity, linktexts::serialNumberSent(), steps);
        sendParameters(job, found, linktexts::parametersSent(), steps);
    });
}

} // namespace jobs
