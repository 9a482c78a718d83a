#include "engine/session/Jobs.h"

#include "engine/baselist/ListRecord.h"
#include "engine/link/LinkTexts.h"
#include "engine/link/ServiceCommands.h"
#include "engine/operations/Intents.h"

#include <chrono>

using namespace std::chrono_literals;

// The jobs that send one frame and wait for its answer.
namespace jobs {
namespace {

// As long as a frame sent with Senden waits for its acknowledgement.
constexpr auto kRegistrationReplyTimeout = 3000ms;

void requestCalibration(session::HandsetSteps& steps) {
    steps.expect(steps.link().requestCalibrationValue(), [&steps](const exchange::Ended& ended) {
        if (ended.outcome == exchange::Outcome::NoReply ||
            ended.outcome == exchange::Outcome::PortError)
            return steps.fail(ended);
        const service::CalibrationResult result = service::checkCalibration(ended.reply);
        switch (result.outcome) {
        case service::CalibrationOutcome::Value:
            steps.found(session::CalibrationValue{result.value});
            return steps.finish(ExitCode::Done);
        case service::CalibrationOutcome::Refused:
            steps.report(linktexts::calibrationFailed() +
                         QStringLiteral(": vom Gerät abgelehnt (NAK)"));
            return steps.finish(ExitCode::Refused, QStringLiteral("Refused"));
        case service::CalibrationOutcome::NoValue:
            break;
        }
        steps.report(linktexts::calibrationFailed() +
                     QStringLiteral(": unverständliche Antwort: %1").arg(steps.shown(ended.reply)));
        steps.finish(ExitCode::InvalidReply, QStringLiteral("Unreadable"));
    });
}

void sendRegistration(const QByteArray& pin, session::HandsetSteps& steps) {
    QObject::connect(&steps.link(), &DeviceLink::lineReceived, &steps.context(),
                     [pin, &steps](const QByteArray& line) {
                         steps.showNow(session::RadioLine{service::pinHidden(line.trimmed(), pin)});
                     });
    steps.expect(steps.link().SendenAT(service::registrationCommand(pin),
                                       linktexts::registrationSent(), kRegistrationReplyTimeout),
                 [&steps](const exchange::Ended& ended) {
                     if (ended.outcome != exchange::Outcome::Acknowledged)
                         return steps.fail(ended);
                     steps.finish(ExitCode::Done);
                 });
}

} // namespace

// The list's file is named in the rows by the run that read it.
void sendList(const SendList& job, session::HandsetSteps& steps) {
    const QByteArray record = stations::listRecord(job.colour, job.time, job.lines);
    const operations::SendIntent intent =
        operations::listIntent(job.colour, job.time, job.lines.size(), {}, {});
    steps.beginChanging(intent, record, [record, &steps] {
        steps.expect(steps.link().SendenListe(record, linktexts::listSent()),
                     [&steps](const exchange::Ended& ended) { steps.acknowledged(ended); });
    });
}

void sendService(const Service& job, session::HandsetSteps& steps) {
    const service::Command& command = job.command;
    steps.beginChanging(operations::serviceIntent(command), command.frame, [&command, &steps] {
        steps.expect(steps.link().Senden(command.frame, command.acknowledged),
                     [&steps](const exchange::Ended& ended) { steps.acknowledged(ended); });
    });
}

void calibrate(session::HandsetSteps& steps) {
    steps.beginChanging(operations::calibrationIntent(), service::calibrationRequest(),
                        [&steps] { requestCalibration(steps); });
}

// The radio module echoes the command and ends its answer with a line "OK"
// or "ERROR"; the handset itself may refuse with NAK. The lines go to the
// output as they come, the PIN hidden and control characters named.
void registerHandset(const Register& job, session::HandsetSteps& steps) {
    steps.link().setRegistrationPin(job.pin);
    steps.beginChanging(operations::registrationIntent(), service::registrationCommand(job.pin),
                        [&job, &steps] { sendRegistration(job.pin, steps); });
}

} // namespace jobs
