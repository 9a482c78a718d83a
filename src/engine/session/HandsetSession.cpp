#include "engine/session/HandsetSession.h"

#include "engine/link/LineSetup.h"
#include "engine/link/LinkTexts.h"
#include "engine/link/SentFrames.h"
#include "engine/link/ServiceCommands.h"
#include "engine/link/ShownText.h"
#include "engine/link/Wire.h"
#include "engine/record/SendRow.h"
#include "engine/session/Jobs.h"
#include "engine/session/LinkSetup.h"
#include "engine/session/PortChoice.h"

namespace {

// What came is shown up to this many characters.
constexpr qsizetype kShownReply = 80;

const QByteArray kRefusal = QByteArray() + wire::STX + wire::NAK + wire::ETX;

} // namespace

HandsetSession::HandsetSession(session::HandsetJob job, Program program, Place place,
                               session::Results& out, session::Telling& telling,
                               RowKeeper rowKeeper, Numbers numbers, Lent lent, QObject* parent)
    : QObject(parent), job_(std::move(job)), program_(program), place_(std::move(place)), out_(out),
      rowKeeper_(std::move(rowKeeper)), numbers_(std::move(numbers)),
      feedback_(telling, place_.label),
      ownLink_(lent.link ? nullptr : std::make_unique<DeviceLink>(feedback_)),
      link_(lent.link ? *lent.link : *ownLink_) {
    if (lent.link)
        identityRead_ = std::move(lent.identityReply);
    deadline_.setSingleShot(true);
    connect(&deadline_, &QTimer::timeout, this, &HandsetSession::deadlinePassed);
    connect(&link_, &DeviceLink::exchangeEnded, this, &HandsetSession::exchangeEnded);
}

void HandsetSession::start() {
    clock_.start();
    row_ = record::sendRow(program_.name, session::commandOf(job_), sendPlace());
    row_.file = job_.fileName;
    row_.fileSha256 = job_.fileSha256;
    if (program_.verbose)
        session::showTraffic(link_, feedback_, this, session::secretOf(job_));
    if (ownLink_) {
        if (const ExitCode opened = openPort(); opened != ExitCode::Done)
            return finish(opened, QStringLiteral("PortError"));
    }
    jobs::carryOut(job_.what, *this);
}

void HandsetSession::stop() {
    if (finished_)
        return;
    // The cancel ends the exchange with nobody waiting for it.
    continuation_ = {};
    link_.cancel();
    finish(ExitCode::Stopped, QStringLiteral("Stopped"));
}

// The port number maps to a device as in the windows; a device given by name
// stands for that number.
ExitCode HandsetSession::openPort() {
    if (place_.port.device.isEmpty()) {
        // Alone, the message names the port; among several, the label does.
        const QString port = place_.label.isEmpty()
                                 ? QStringLiteral("Port %1: ").arg(place_.port.number)
                                 : QString();
        report(port + session::noDeviceMessage());
        return ExitCode::PortError;
    }
    session::prepareLink(link_, place_.port);
    return link_.InitCOM() ? ExitCode::Done : ExitCode::PortError;
}

void HandsetSession::expect(bool handedToPort, EndedThen then) {
    if (!handedToPort)
        return finish(ExitCode::PortError, QStringLiteral("PortError"));
    replyTimeout_ = link_.replyTimerInterval();
    continuation_ = std::move(then);
    deadline_.start(replyTimeout_ + session::kDeadlineMargin);
}

void HandsetSession::exchangeEnded(const exchange::Ended& ended) {
    if (!continuation_)
        return;
    deadline_.stop();
    lastOutcome_ = QLatin1String(exchange::outcomeName(ended.outcome));
    std::exchange(continuation_, {})(ended);
}

void HandsetSession::deadlinePassed() {
    link_.cancel();
    if (!continuation_)
        return;
    continuation_ = {};
    report(QStringLiteral("keine Antwort innerhalb von %1 s (Frist überschritten)")
               .arg(session::secondsText(replyTimeout_ + session::kDeadlineMargin)));
    finish(ExitCode::NoReply, QStringLiteral("NoReply"));
}

// The identity reply is judged strictly: what is printed or sent on from it
// must be exactly what the handset holds.
void HandsetSession::askIdentity(IdentityThen then) {
    EndedThen judge = [this, then](const exchange::Ended& ended) {
        // A refusal is a refusal, whichever frame it answers.
        if (ended.reply == kRefusal)
            return finish(failure({ended.kind, exchange::Outcome::Refused, ended.reply}),
                          QStringLiteral("Refused"));
        if (ended.outcome != exchange::Outcome::Acknowledged &&
            ended.outcome != exchange::Outcome::Unreadable)
            return finish(failure(ended));
        const auto checked = params::checkIdentityReply(ended.reply);
        if (const auto* problem = std::get_if<params::ReplyProblem>(&checked)) {
            report(QStringLiteral("unverständliche Antwort auf P?: %1").arg(problem->text));
            return finish(ExitCode::InvalidReply, QStringLiteral("Unreadable"));
        }
        then(std::get<params::CheckedReply>(checked));
    };
    // A run that changes nothing keeps its ask, whether the cradle's that
    // found the handset or its own.
    if (row_.recordSent.isEmpty())
        row_.recordSent = record::recordSent(sentframes::identityRequest());
    if (identityRead_) {
        lastOutcome_ = QLatin1String(exchange::outcomeName(exchange::Outcome::Acknowledged));
        return judge({exchange::Kind::Identity, exchange::Outcome::Acknowledged,
                      *std::exchange(identityRead_, std::nullopt)});
    }
    expect(link_.requestIdentity(), judge);
}

void HandsetSession::acknowledged(const exchange::Ended& ended) {
    if (ended.outcome != exchange::Outcome::Acknowledged)
        return fail(ended);
    found(session::Succeeded{link_.successText()});
    finish(ExitCode::Done);
}

// The record failed while it gave a number, the handset still untouched: a
// station waits for its record, a run of krn-pp's own fails.
void HandsetSession::numbersFailed(const QString& problem) {
    if (!numbers_.lost) {
        report(problem);
        return finish(ExitCode::BadInputFile, QStringLiteral("RecordFailed"));
    }
    numbers_.lost(problem);
    hold();
}

void HandsetSession::showNow(session::Result result) {
    out_.show(place_.label, result);
}

ExitCode HandsetSession::failure(const exchange::Ended& ended) {
    switch (ended.outcome) {
    case exchange::Outcome::Refused:
        report(linktexts::transferFailed() +
               (ended.reply.trimmed() == "ERROR"
                    ? QStringLiteral(": vom Funkmodul abgelehnt (ERROR)")
                    : QStringLiteral(": vom Gerät abgelehnt (NAK)")));
        return exitCodeOf(ended.outcome);
    case exchange::Outcome::Unreadable:
        report(QStringLiteral("unverständliche Antwort: %1").arg(shown(ended.reply)));
        return exitCodeOf(ended.outcome);
    case exchange::Outcome::PortError:
        // The link has said what happened to the port.
        return exitCodeOf(ended.outcome);
    case exchange::Outcome::Acknowledged:
    case exchange::Outcome::NoReply:
    case exchange::Outcome::Superseded:
    case exchange::Outcome::Cancelled:
        break;
    }
    QString message = QStringLiteral("keine Antwort innerhalb von %1 s (%2)")
                          .arg(session::secondsText(replyTimeout_), linktexts::timeOut());
    if (!ended.reply.isEmpty())
        message += QStringLiteral("; gekommen: %1").arg(shown(ended.reply));
    report(message);
    return ExitCode::NoReply;
}

// What came from the handset as the traffic box names it, never raw: a
// control character would act on the terminal or the log that shows it.
// Long replies are cut.
QString HandsetSession::shown(const QByteArray& bytes) const {
    const QByteArray hidden = service::pinHidden(bytes, session::secretOf(job_));
    const QString text = wire::namedBytes(hidden.left(kShownReply));
    if (hidden.size() <= kShownReply)
        return text;
    return text + QStringLiteral("… (%1 Zeichen)").arg(hidden.size());
}

void HandsetSession::report(const QString& message) {
    feedback_.report(message);
}

bool HandsetSession::end() {
    if (std::exchange(finished_, true))
        return false;
    deadline_.stop();
    continuation_ = {};
    // What may still be queued belongs to an exchange that is over (a list
    // refused half-way, say): nobody waits for it, so closing need not
    // wait for it either.
    link_.discardOutput();
    return true;
}

void HandsetSession::finish(ExitCode code, const QString& outcome) {
    if (!end())
        return;
    record::endRow(row_, outcome.isEmpty() ? lastOutcome_ : outcome, code, clock_.elapsed());
    spoilTakenNumber(code);
    keepRow(code);
}

// Told only once the row is kept, so that no result stands without its row;
// a result a script cannot read is no success.
void HandsetSession::tellResult(ExitCode code) {
    out_.show(place_.label, results_);
    if (out_.failed()) {
        report(out_.problem());
        if (code == ExitCode::Done)
            code = ExitCode::ResultNotWritten;
    }
    Q_EMIT finished(code);
}

// A number taken for a run that failed is never given again: whether the
// handset holds it, nobody can tell. A station's record that is away now
// cannot keep it as spoiled; it stays taken, which gives it out no more
// either.
void HandsetSession::spoilTakenNumber(ExitCode& code) {
    const record::ProductionRecord* numbers = numbers_.record();
    if (takenIdentity_.isEmpty() || code == ExitCode::Done || !numbers)
        return;
    const QString why = QStringLiteral("%1, Status %2").arg(row_.outcome).arg(int(code));
    if (const QString problem = numbers->spoilNumber(takenIdentity_, why); !problem.isEmpty()) {
        report(problem);
        code = std::max(code, ExitCode::BadInputFile);
    }
}

// A run that began changing the handset completes its begun row; any other
// is kept in one row. A row that no record took has been printed with why.
void HandsetSession::keepRow(ExitCode code) {
    if (begunElsewhere_)
        code = std::max(code, ExitCode::BadInputFile);
    rowKeeper_(run_ ? run_->endedAs(row_.outcome, ExitCode(row_.status), row_.durationMs, readBack_)
                    : row_,
               [this, code](const Keeping& keeping) {
                   if (keeping.problem.isEmpty())
                       return tellResult(code);
                   if (keeping.kept)
                       report(keeping.problem);
                   tellResult(std::max(code, ExitCode::BadInputFile));
               });
}

// A run killed after this still shows in the record, as interrupted, naming
// the handset as it was read and what was about to go to it. A begun row
// kept elsewhere than in its record is a row held: the run goes on and says
// where it is. A run stopped while its begun row waited for the commit sends
// nothing.
void HandsetSession::beginChanging(operations::SendIntent intent, const QByteArray& frame,
                                   std::function<void()> send) {
    intent.file = job_.fileName;
    intent.fileSha256 = job_.fileSha256;
    run_.emplace(program_.name, intent, asSent(frame), sendPlace(), row_.identityBefore);
    rowKeeper_(run_->begun(), [this, send = std::move(send)](const Keeping& keeping) {
        if (finished_)
            return;
        if (!keeping.kept) {
            run_.reset();
            return keeping.waits ? hold() : leaveUntouched(keeping.problem);
        }
        if (!keeping.problem.isEmpty()) {
            report(keeping.problem);
            begunElsewhere_ = true;
        }
        Q_EMIT changingHandset();
        send();
    });
}

// The record has just failed: the run keeps no other row, and the number it
// may have taken stays taken, as the handset never got it.
void HandsetSession::leaveUntouched(const QString& problem) {
    end();
    report(QStringLiteral("Gerät nicht angesprochen: seine Zeile ließ sich nicht festhalten\n") +
           problem);
    tellResult(ExitCode::BadInputFile);
}

void HandsetSession::hold() {
    if (end())
        Q_EMIT held();
}

// As the link frames it: what the record keeps is what went out.
QByteArray HandsetSession::asSent(const QByteArray& frame) const {
    const std::variant<QByteArray, RuntimeError> framed =
        linesetup::framed(frame, link_.settings());
    const auto* bytes = std::get_if<QByteArray>(&framed);
    return bytes ? *bytes : frame;
}

record::SendPlace HandsetSession::sendPlace() const {
    return {place_.port.number, place_.port.device, place_.adapterSerial};
}
