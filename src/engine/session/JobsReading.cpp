#include "engine/session/Jobs.h"

// The jobs that only read the handset: their row names it as it was found.
namespace jobs {

void identify(session::HandsetSteps& steps) {
    steps.askIdentity([&steps](const params::CheckedReply& reply) {
        steps.handsetRead(reply.identity.identity);
        steps.found(session::IdentityFound{reply.identity.identity, reply.identity.option});
        steps.finish(ExitCode::Done);
    });
}

// The parameter set as a parameter file, the identity in a comment line in
// front, so that the output can be written to another handset as it is.
void read(session::HandsetSteps& steps) {
    steps.askIdentity([&steps](const params::CheckedReply& reply) {
        steps.handsetRead(reply.identity.identity);
        steps.found(session::ParametersFound{reply.identity.identity, reply.entries});
        steps.finish(ExitCode::Done);
    });
}

// A line per differing key: the key, the file's value, the handset's.
void diff(const Diff& job, session::HandsetSteps& steps) {
    steps.askIdentity([&job, &steps](const params::CheckedReply& reply) {
        steps.handsetRead(reply.identity.identity);
        const QList<params::Difference> differing = params::differences(job.entries, reply.entries);
        steps.found(session::Differing{differing});
        steps.finish(differing.isEmpty() ? ExitCode::Done : ExitCode::Differs,
                     differing.isEmpty() ? QStringLiteral("Same") : QStringLiteral("Differs"));
    });
}

} // namespace jobs
