#include "cli/HandsetSession.h"

#include "link/LinkTexts.h"
#include "link/ServiceCommands.h"
#include "link/Wire.h"
#include "params/ParameterFile.h"
#include "platform/TextFiles.h"
#include "shared/Allgemein.h"
#include "stations/ListRecord.h"

#include <chrono>

using namespace std::chrono_literals;

namespace {

// A reply timer the link failed to honour is given this much more.
constexpr auto kDeadlineMargin = 1s;
// As long as a frame sent with Senden waits for its acknowledgement.
constexpr auto kRegistrationReplyTimeout = 3000ms;
// What came is shown up to this many characters.
constexpr qsizetype kShownReply = 80;

QString shown(const QByteArray& bytes) {
    const QString text = wire::logLine(bytes.left(kShownReply), wire::controlCharNames());
    if (bytes.size() <= kShownReply)
        return text;
    return text + QStringLiteral("… (%1 Zeichen)").arg(bytes.size());
}

QString seconds(std::chrono::milliseconds interval) {
    return QString::number(double(interval.count()) / 1000.0, 'g', 3);
}

} // namespace

HandsetSession::HandsetSession(const cli::Invocation& invocation, ResultOutput& out, std::FILE* err,
                               QObject* parent)
    : QObject(parent), invocation_(invocation), out_(out), feedback_(err), link_(feedback_) {
    deadline_.setSingleShot(true);
    connect(&deadline_, &QTimer::timeout, this, &HandsetSession::deadlinePassed);
    connect(&link_, &DeviceLink::exchangeEnded, this, &HandsetSession::exchangeEnded);
}

void HandsetSession::start() {
    if (invocation_.verbose)
        showTraffic();
    // A bad input file is reported before the port is touched.
    if (const ExitCode input = readInput(); input != ExitCode::Done)
        return finish(input);
    if (const ExitCode opened = openPort(); opened != ExitCode::Done)
        return finish(opened);
    carryOut();
}

ExitCode HandsetSession::readInput() {
    if (invocation_.command == cli::Command::Write) {
        const params::LoadedParameterFile loaded = params::loadParameterFile(invocation_.file);
        if (!loaded.entries) {
            feedback_.report(loaded.refusal);
            return ExitCode::BadInputFile;
        }
        fileEntries_ = *loaded.entries;
    } else if (invocation_.command == cli::Command::List) {
        const int file = textfiles::freeFile();
        if (ErrorResult failure = textfiles::openForInput(file, invocation_.file)) {
            feedback_.report(textfiles::openProblem(*failure, invocation_.file));
            return ExitCode::BadInputFile;
        }
        while (!textfiles::atEnd(file))
            listLines_.append(textfiles::lineInput(file));
        textfiles::close(file);
    }
    return ExitCode::Done;
}

// The port number maps to a device as in the windows; a device given by name
// stands for that number.
ExitCode HandsetSession::openPort() {
    Allgemein& g = allgemein();
    fillLookupTables(g);
    g.ControlCharNames = wire::controlCharNames();
    setLinkDefaults(link_.LinkSettings);
    link_.LinkSettings.PortIndex = invocation_.port - 1;
    if (!invocation_.device.isEmpty())
        qputenv(QByteArrayLiteral("KRN_PP_COM") + QByteArray::number(invocation_.port),
                invocation_.device.toLocal8Bit());
    return link_.InitCOM() ? ExitCode::Done : ExitCode::PortError;
}

void HandsetSession::carryOut() {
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
    finish(ExitCode::WrongCall);
}

void HandsetSession::expect(bool handedToPort, Continuation then) {
    if (!handedToPort)
        return finish(ExitCode::PortError);
    replyTimeout_ = link_.RxTimer().intervalAsDuration();
    continuation_ = std::move(then);
    deadline_.start(replyTimeout_ + kDeadlineMargin);
}

void HandsetSession::exchangeEnded(const exchange::Ended& ended) {
    if (!continuation_)
        return;
    deadline_.stop();
    std::exchange(continuation_, {})(ended);
}

void HandsetSession::deadlinePassed() {
    link_.cancel();
    if (!continuation_)
        return;
    continuation_ = {};
    feedback_.report(QStringLiteral("keine Antwort innerhalb von %1 s (Frist überschritten)")
                         .arg(seconds(replyTimeout_ + kDeadlineMargin)));
    finish(ExitCode::NoReply);
}

// The identity reply is judged strictly: what is printed or sent on from it
// must be exactly what the handset holds.
void HandsetSession::receiveIdentity(std::function<void(const params::CheckedReply&)> then) {
    expect(link_.requestIdentity(), [this, then](const exchange::Ended& ended) {
        if (ended.outcome != exchange::Outcome::Acknowledged &&
            ended.outcome != exchange::Outcome::Unreadable)
            return finish(failure(ended));
        const auto checked = params::checkIdentityReply(ended.reply);
        if (const auto* problem = std::get_if<params::ReplyProblem>(&checked)) {
            feedback_.report(
                QStringLiteral("unverständliche Antwort auf P?: %1").arg(problem->text));
            return finish(ExitCode::InvalidReply);
        }
        then(std::get<params::CheckedReply>(checked));
    });
}

void HandsetSession::identify() {
    receiveIdentity([this](const params::CheckedReply& reply) {
        out_.printLine(reply.identity.identity + u' ' + reply.identity.option);
        finish(ExitCode::Done);
    });
}

// The parameter set as a parameter file, the identity in a comment line in
// front, so that the output can be written to another handset as it is.
void HandsetSession::read() {
    receiveIdentity([this](const params::CheckedReply& reply) {
        out_.printLine(QStringLiteral("; ") + reply.identity.identity);
        out_.print(params::parameterFileText(reply.entries));
        finish(ExitCode::Done);
    });
}

// With an identity given, this is the main window's serial number send; without,
// the parameter window's send to the handset that is connected.
void HandsetSession::write() {
    const auto send = [this](const QString& identity, const QString& sentText) {
        params::ParameterEntries entries = fileEntries_;
        entries.snr = identity;
        link_.TxText = params::encodeRecord(params::corrected(entries));
        link_.SendStatusText = sentText;
        expect(link_.SendenParameter(),
               [this](const exchange::Ended& ended) { printAcknowledgement(ended); });
    };
    if (!invocation_.identity.isEmpty())
        return send(invocation_.identity, QStringLiteral("Seriennummer gesendet"));
    receiveIdentity([send](const params::CheckedReply& reply) {
        send(reply.identity.identity, QStringLiteral("Parameter gesendet"));
    });
}

void HandsetSession::list() {
    link_.TxText = stations::listRecord(invocation_.colour, invocation_.time, listLines_);
    link_.SendStatusText = QStringLiteral("Liste gesendet");
    expect(link_.SendenListe(),
           [this](const exchange::Ended& ended) { printAcknowledgement(ended); });
}

void HandsetSession::sendService(const service::Command& command) {
    link_.TxText = command.frame;
    link_.SendStatusText = command.acknowledged;
    expect(link_.Senden(), [this](const exchange::Ended& ended) { printAcknowledgement(ended); });
}

void HandsetSession::printAcknowledgement(const exchange::Ended& ended) {
    if (ended.outcome != exchange::Outcome::Acknowledged)
        return finish(failure(ended));
    out_.printLine(link_.SendStatusText);
    finish(ExitCode::Done);
}

void HandsetSession::calibrate() {
    expect(link_.requestCalibrationValue(), [this](const exchange::Ended& ended) {
        if (ended.outcome == exchange::Outcome::NoReply ||
            ended.outcome == exchange::Outcome::PortError)
            return finish(failure(ended));
        const service::CalibrationResult result = service::checkCalibration(ended.reply);
        switch (result.outcome) {
        case service::CalibrationOutcome::Value:
            out_.printLine(QString::number(result.value));
            return finish(ExitCode::Done);
        case service::CalibrationOutcome::Refused:
            feedback_.report(QStringLiteral("Fehler Kalibrierung: vom Gerät abgelehnt (NAK)"));
            return finish(ExitCode::Refused);
        case service::CalibrationOutcome::NoValue:
            break;
        }
        feedback_.report(QStringLiteral("Fehler Kalibrierung: unverständliche Antwort: %1")
                             .arg(shown(ended.reply)));
        finish(ExitCode::InvalidReply);
    });
}

// The radio module echoes the command and ends its answer with a line "OK"
// or "ERROR"; the handset itself may refuse with NAK. The lines go to the
// output as they come, the PIN masked.
void HandsetSession::registerWithPin() {
    link_.setRegistrationPin(invocation_.pin);
    link_.TxText = service::registrationCommand(invocation_.pin);
    link_.SendStatusText = QStringLiteral("Anmeldung gesendet");
    connect(&link_, &DeviceLink::lineReceived, this, [this](const QByteArray& line) {
        out_.printLine(QString::fromLatin1(line.trimmed()));
    });
    expect(link_.SendenAT(kRegistrationReplyTimeout), [this](const exchange::Ended& ended) {
        if (ended.outcome != exchange::Outcome::Acknowledged)
            return finish(failure(ended));
        finish(ExitCode::Done);
    });
}

ExitCode HandsetSession::failure(const exchange::Ended& ended) {
    switch (ended.outcome) {
    case exchange::Outcome::Refused:
        feedback_.report(linktexts::transferFailed() +
                         (ended.reply.trimmed() == "ERROR"
                              ? QStringLiteral(": vom Funkmodul abgelehnt (ERROR)")
                              : QStringLiteral(": vom Gerät abgelehnt (NAK)")));
        return ExitCode::Refused;
    case exchange::Outcome::Unreadable:
        feedback_.report(QStringLiteral("unverständliche Antwort: %1").arg(shown(ended.reply)));
        return ExitCode::InvalidReply;
    case exchange::Outcome::PortError:
        // The link has said what happened to the port.
        return ExitCode::PortError;
    case exchange::Outcome::Acknowledged:
    case exchange::Outcome::NoReply:
    case exchange::Outcome::Superseded:
    case exchange::Outcome::Cancelled:
        break;
    }
    QString message = QStringLiteral("keine Antwort innerhalb von %1 s (%2)")
                          .arg(seconds(replyTimeout_), linktexts::timeOut());
    if (!ended.reply.isEmpty())
        message += QStringLiteral("; gekommen: %1").arg(shown(ended.reply));
    feedback_.report(message);
    return ExitCode::NoReply;
}

// A result a script cannot read is no success; the run ends once, whatever
// the link reports after.
void HandsetSession::finish(ExitCode code) {
    if (std::exchange(finished_, true))
        return;
    deadline_.stop();
    continuation_ = {};
    // What may still be queued belongs to an exchange that is over (a list
    // refused half-way, say): nobody waits for it, so closing need not
    // wait for it either.
    link_.MSComm1().discardOutput();
    if (out_.failed()) {
        feedback_.report(out_.problem());
        if (code == ExitCode::Done)
            code = ExitCode::ResultNotWritten;
    }
    Q_EMIT finished(code);
}

// Every frame and every reply as the traffic box would show it.
void HandsetSession::showTraffic() {
    const QStringList& names = wire::controlCharNames();
    connect(&link_, &DeviceLink::frameSent, this, [this, names](const QByteArray& frame) {
        feedback_.report(QStringLiteral("gesendet: ") + wire::logLine(frame, names));
    });
    connect(&link_, &DeviceLink::replyReceived, this, [this, names](const QByteArray& reply) {
        feedback_.report(QStringLiteral("empfangen: ") + wire::logLine(reply, names));
    });
}
