#include "cli/HandsetSession.h"

#include "link/LinkTexts.h"
#include "link/ServiceCommands.h"
#include "link/Wire.h"
#include "params/ParameterFile.h"
#include "platform/TextFiles.h"
#include "shared/Allgemein.h"
#include "stations/ListRecord.h"

#include <QEventLoop>
#include <QTimer>

#include <chrono>

using namespace std::chrono_literals;

namespace {

// As long as a frame sent with Senden waits for its acknowledgement.
constexpr auto kRegistrationReplyTimeout = 3000ms;

bool complete(const params::DecodedParameters& decoded) {
    return decoded.anr1 && decoded.anr2 && decoded.abt2 && decoded.abt3 && decoded.tsna &&
           decoded.feld && decoded.tlage && decoded.truhe && decoded.switches;
}

} // namespace

HandsetSession::HandsetSession(const cli::Invocation& invocation, std::FILE* out, std::FILE* err)
    : invocation_(invocation), out_(out), feedback_(err), link_(feedback_) {}

ExitCode HandsetSession::run() {
    if (invocation_.verbose)
        showTraffic();
    if (const ExitCode opened = openPort(); opened != ExitCode::Done)
        return opened;
    return carryOut();
}

// The port number maps to a device as in the windows; a device given by name
// stands for that number.
ExitCode HandsetSession::openPort() {
    Allgemein& g = allgemein();
    fillLookupTables(g);
    setLinkDefaults(g.LinkSettings);
    g.ControlCharNames = wire::controlCharNames();
    g.LinkSettings.PortIndex = invocation_.port - 1;
    if (!invocation_.device.isEmpty())
        qputenv(QByteArrayLiteral("KRN_PP_COM") + QByteArray::number(invocation_.port),
                invocation_.device.toLocal8Bit());
    return link_.InitCOM() ? ExitCode::Done : ExitCode::PortError;
}

ExitCode HandsetSession::carryOut() {
    using cli::Command;
    switch (invocation_.command) {
    case Command::Identify:
        return identify();
    case Command::Read:
        return read();
    case Command::Write:
        return write();
    case Command::List:
        return list();
    case Command::Rest:
        return sendService(service::restPosition());
    case Command::Areas:
        return sendService(service::testOfAreas(invocation_.on));
    case Command::Power:
        return sendService(service::dectPower(invocation_.on));
    case Command::Calibrate:
        return calibrate();
    case Command::Register:
        return registerWithPin();
    case Command::Help:
    case Command::Version:
        break;
    }
    return ExitCode::WrongCall;
}

std::variant<params::IdentityReply, ExitCode> HandsetSession::receiveIdentity() {
    bool accepted = false;
    QString refusal;
    QObject receiver;
    QObject::connect(&link_, &DeviceLink::identityAccepted, &receiver, [&] { accepted = true; });
    QObject::connect(&link_, &DeviceLink::statusChanged, &receiver,
                     [&](const QString& text) { refusal = text; });
    link_.EmpfangP();
    const Allgemein& g = allgemein();
    if (accepted) {
        if (std::optional<params::IdentityReply> reply = params::splitIdentityReply(g.RxBuffer))
            return *reply;
    }
    if (g.ReplyTimedOut)
        return ExitCode::NoReply;
    if (g.LinkErrorNumber != 0)
        return ExitCode::PortError;
    feedback_.report(refusal.isEmpty() ? linktexts::transferFailed() : refusal);
    return ExitCode::InvalidReply;
}

ExitCode HandsetSession::identify() {
    const auto received = receiveIdentity();
    if (const auto* failure = std::get_if<ExitCode>(&received))
        return *failure;
    const params::IdentityReply& reply = std::get<params::IdentityReply>(received);
    printLine(reply.identity + u' ' + reply.option);
    return ExitCode::Done;
}

// The parameter set as a parameter file, the identity in a comment line in
// front, so that the output can be written to another handset as it is.
ExitCode HandsetSession::read() {
    const auto received = receiveIdentity();
    if (const auto* failure = std::get_if<ExitCode>(&received))
        return *failure;
    const params::IdentityReply& reply = std::get<params::IdentityReply>(received);
    const params::DecodedParameters decoded = params::decodeReply(reply.paramReplyText);
    if (!complete(decoded)) {
        feedback_.report(QStringLiteral("Parametersatz unvollständig"));
        return ExitCode::InvalidReply;
    }
    params::ParameterEntries entries;
    decoded.applyTo(entries);
    printLine(QStringLiteral("; ") + reply.identity);
    print(params::parameterFileText(entries));
    return ExitCode::Done;
}

// With an identity given, this is the main window's serial number send; without,
// the parameter window's send to the handset that is connected.
ExitCode HandsetSession::write() {
    const params::LoadedParameterFile loaded = params::loadParameterFile(invocation_.file);
    if (!loaded.entries) {
        feedback_.report(loaded.refusal);
        return ExitCode::BadInputFile;
    }
    params::ParameterEntries entries = *loaded.entries;
    entries.snr = invocation_.identity;
    QString sent = QStringLiteral("Seriennummer gesendet");
    if (entries.snr.isEmpty()) {
        const auto received = receiveIdentity();
        if (const auto* failure = std::get_if<ExitCode>(&received))
            return *failure;
        entries.snr = std::get<params::IdentityReply>(received).identity;
        sent = QStringLiteral("Parameter gesendet");
    }
    Allgemein& g = allgemein();
    g.TxText = params::encodeRecord(params::corrected(entries));
    g.SendStatusText = sent;
    return awaitReply(link_.SendenParameter());
}

ExitCode HandsetSession::list() {
    const int file = textfiles::freeFile();
    if (ErrorResult failure = textfiles::openForInput(file, invocation_.file)) {
        feedback_.report(textfiles::openProblem(*failure, invocation_.file));
        return ExitCode::BadInputFile;
    }
    QList<QByteArray> lines;
    while (!textfiles::atEnd(file))
        lines.append(textfiles::lineInput(file));
    textfiles::close(file);
    Allgemein& g = allgemein();
    g.TxText = stations::listRecord(invocation_.colour, invocation_.time, lines);
    g.SendStatusText = QStringLiteral("Liste gesendet");
    return awaitReply(link_.SendenListe());
}

ExitCode HandsetSession::sendService(const service::Command& command) {
    Allgemein& g = allgemein();
    g.TxText = command.frame;
    g.SendStatusText = command.acknowledged;
    return awaitReply(link_.Senden());
}

ExitCode HandsetSession::awaitReply(bool handedToPort) {
    if (!handedToPort)
        return ExitCode::PortError;
    std::optional<DeviceLink::ReplyOutcome> outcome;
    QEventLoop loop;
    QObject::connect(&link_, &DeviceLink::replyEvaluated, &loop,
                     [&](DeviceLink::ReplyOutcome evaluated) {
                         outcome = evaluated;
                         loop.quit();
                     });
    loop.exec();
    switch (*outcome) {
    case DeviceLink::ReplyOutcome::Acknowledged:
        printLine(allgemein().SendStatusText);
        return ExitCode::Done;
    case DeviceLink::ReplyOutcome::Refused:
        feedback_.report(linktexts::transferFailed());
        return ExitCode::Refused;
    case DeviceLink::ReplyOutcome::TimedOut:
        break;
    }
    return ExitCode::NoReply;
}

// Why an exchange that waited for its reply ended without one.
ExitCode HandsetSession::failureAfterSend() const {
    return allgemein().ReplyTimedOut ? ExitCode::NoReply : ExitCode::PortError;
}

ExitCode HandsetSession::calibrate() {
    const std::optional<QByteArray> reply = link_.requestCalibration();
    if (!reply)
        return failureAfterSend();
    const service::CalibrationResult result = service::evaluateCalibration(*reply);
    switch (result.outcome) {
    case service::CalibrationOutcome::Value:
        printLine(QString::number(result.value));
        return ExitCode::Done;
    case service::CalibrationOutcome::Refused:
        feedback_.report(QStringLiteral("Fehler Kalibrierung"));
        return ExitCode::Refused;
    case service::CalibrationOutcome::NoValue:
        break;
    }
    feedback_.report(QStringLiteral("Fehler Kalibrierung"));
    return ExitCode::InvalidReply;
}

// The radio module echoes the command and ends its answer with a line "OK"
// or "ERROR"; the handset itself may refuse with NAK. The lines go to the
// output as they come, the PIN masked.
ExitCode HandsetSession::registerWithPin() {
    Allgemein& g = allgemein();
    g.RxBuffer.clear();
    link_.setRegistrationPin(invocation_.pin);
    g.TxText = service::registrationCommand(invocation_.pin);
    g.SendStatusText = QStringLiteral("Anmeldung gesendet");
    std::optional<ExitCode> ended;
    QEventLoop loop;
    const auto end = [&](ExitCode code) {
        ended = code;
        loop.quit();
    };
    QObject::connect(&link_, &DeviceLink::lineReceived, &loop, [&](const QByteArray& line) {
        const QByteArray text = line.trimmed();
        printLine(QString::fromLatin1(text));
        if (text == "OK")
            end(ExitCode::Done);
        else if (text == "ERROR")
            end(ExitCode::Refused);
    });
    QObject::connect(&link_, &DeviceLink::replyEvaluated, &loop,
                     [&](DeviceLink::ReplyOutcome outcome) {
                         if (outcome == DeviceLink::ReplyOutcome::Refused)
                             end(ExitCode::Refused);
                     });
    QTimer replyTimer;
    replyTimer.setSingleShot(true);
    QObject::connect(&replyTimer, &QTimer::timeout, &loop, [&] { end(ExitCode::NoReply); });
    if (!link_.SendenAT())
        return ExitCode::PortError;
    replyTimer.start(kRegistrationReplyTimeout);
    loop.exec();
    if (ended == ExitCode::NoReply)
        feedback_.show(linktexts::timeOut(), linktexts::transferTitle());
    else if (ended == ExitCode::Refused)
        feedback_.report(linktexts::transferFailed());
    return *ended;
}

void HandsetSession::showTraffic() {
    QObject::connect(&link_.trafficLog(), &TrafficLog::appended, &link_,
                     [this](const wire::BoundedText::Change& change) {
                         QString lines = change.appended;
                         lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
                         feedback_.show(lines.trimmed(), QStringLiteral("Verkehr"));
                     });
}

void HandsetSession::print(const QByteArray& text) {
    std::fwrite(text.constData(), 1, size_t(text.size()), out_);
    std::fflush(out_);
}

void HandsetSession::printLine(const QString& line) {
    print((line + u'\n').toUtf8());
}
