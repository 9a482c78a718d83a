/*
 * Turns a command and its input into one handset's job, and reads the production record's command
 * name and the registration PIN back out of that job. whatOf picks the job variant for each
 * command, and handsetJob adds the source file's name and hash to it. commandOf and secretOf visit
 * the variant afterwards, so the run needs nothing but the HandsetJob.
 */
#include "engine/session/HandsetJob.h"

#include "engine/link/SentFrames.h"
#include "engine/operations/Intents.h"
#include "engine/platform/Overloaded.h"

namespace session {
namespace {

// Commands that reach no handset leave the switch by break and yield nullopt.
std::optional<jobs::What> whatOf(const Invocation& invocation, const RunInput& input) {
    switch (invocation.command) {
    case Command::Identify:
        return jobs::Identify{};
    case Command::Read:
        return jobs::Read{};
    case Command::Diff:
        return jobs::Diff{input.entries};
    case Command::Write:
        return jobs::Write{input.entries, invocation.identity, invocation.numberedOption,
                           invocation.verify, invocation.job};
    case Command::List:
        return jobs::SendList{invocation.colour, invocation.time, input.listLines};
    case Command::Rest:
        return jobs::Service{service::restPosition()};
    case Command::Areas:
        // Areas and Power pass the on/off flag from the command line into the service command they
        // build.
        return jobs::Service{service::testOfAreas(invocation.on)};
    case Command::Power:
        return jobs::Service{service::dectPower(invocation.on)};
    case Command::Calibrate:
        return jobs::Calibrate{};
    case Command::Register:
        return jobs::Register{invocation.pin};
    case Command::Records:
    case Command::Range:
    case Command::Ports:
    case Command::Station:
    case Command::Help:
    case Command::Version:
        break;
    }
    return std::nullopt;
}

} // namespace

std::optional<HandsetJob> handsetJob(const Invocation& invocation, const RunInput& input) {
    std::optional<jobs::What> what = whatOf(invocation, input);
    // No job means the command runs without a handset session.
    if (!what)
        return std::nullopt;
    return HandsetJob{std::move(*what), input.fileName, input.fileSha256};
}

QString commandOf(const HandsetJob& job) {
    return std::visit(Overloaded{
                          [](const jobs::Identify&) { return QStringLiteral("identify"); },
                          [](const jobs::Read&) { return QStringLiteral("read"); },
                          [](const jobs::Diff&) { return QStringLiteral("diff"); },
                          [](const jobs::Write& write) {
                              // A write's row name is built from its identity and job name, unlike
                              // the fixed names of the other jobs.
                              return operations::writeCommand(write.identity, write.jobName);
                          },
                          [](const jobs::SendList&) { return sentframes::listCommand(); },
                          [](const jobs::Service& service) { return service.command.name; },
                          [](const jobs::Calibrate&) { return sentframes::calibrateCommand(); },
                          [](const jobs::Register&) { return sentframes::registerCommand(); },
                      },
                      job.what);
}

QByteArray secretOf(const HandsetJob& job) {
    // get_if yields null for every job but Register, so those jobs have an empty secret and
    // shown() has no PIN to hide.
    const auto* registration = std::get_if<jobs::Register>(&job.what);
    return registration ? registration->pin : QByteArray();
}

} // namespace session
