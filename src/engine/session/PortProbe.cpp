/*
 * Probes ports for a handset with an identity request. A PortProbe opens one port, asks once,
 * turns the outcome, a link failure or its own deadline into a ProbeAnswer, and closes the port
 * before it emits finished. A ProbeRound runs one PortProbe per port at once and emits all answers
 * together, in the order the ports were given.
 */
#include "engine/session/PortProbe.h"

#include "engine/link/LinkTexts.h"
#include "engine/params/ParameterRecord.h"
#include "engine/session/LinkSetup.h"

namespace {

QString labelOf(const session::Port& port) {
    return QStringLiteral("Port %1 (%2)").arg(port.number).arg(port.device);
}

// An answer is one field of a line of `krn-pp ports`.
QString oneLine(QString text) {
    for (QChar& c : text) {
        if (c == u'\r' || c == u'\n' || c == u'\t')
            c = u' ';
    }
    return text;
}

} // namespace

PortProbe::PortProbe(const session::Port& port, bool verbose, session::Telling& telling,
                     QObject* parent)
    : QObject(parent), port_(port), verbose_(verbose), traffic_(telling, labelOf(port)),
      link_(kept_) {
    deadline_.setSingleShot(true);
    // Covers an exchange that never ends: when the deadline passes, the link is cancelled and the
    // port counts as silent.
    connect(&deadline_, &QTimer::timeout, this, [this] {
        link_.cancel();
        finish(noReply());
    });
    // Queued: the port is closed at the end, which must not happen inside
    // the link's own handling, and a lost line is told to kept_ only after
    // the exchange has ended.
    connect(&link_, &DeviceLink::exchangeEnded, this, &PortProbe::exchangeEnded,
            Qt::QueuedConnection);
}

void PortProbe::start() {
    session::prepareLink(link_, port_);
    if (verbose_)
        session::showTraffic(link_, traffic_, this);
    // Settings and the traffic display come before opening, so the request itself is shown; a
    // failure here finishes at once, still inside start().
    if (const ErrorResult failure = link_.openPort())
        return finish({QString(), failure->description});
    if (!link_.requestIdentity(kReplyTimeout))
        return finish({QString(), portProblem()});
    // 500 ms plus the 1000 ms margin: the deadline fires after 1.5 s, only if the link's own timer
    // did not end the exchange first.
    deadline_.start(kReplyTimeout + session::kDeadlineMargin);
}

void PortProbe::exchangeEnded(const exchange::Ended& ended) {
    switch (ended.outcome) {
    case exchange::Outcome::Acknowledged:
    // An unreadable reply is still checked so its problem can be named; a good one gives identity
    // and option joined by a space.
    case exchange::Outcome::Unreadable: {
        const auto checked = params::checkIdentityReply(ended.reply);
        if (const auto* problem = std::get_if<params::ReplyProblem>(&checked))
            return finish(
                {QString(),
                 QStringLiteral("unverständliche Antwort auf P?: %1").arg(problem->text)});
        const wire::IdentityReply& identity = std::get<params::CheckedReply>(checked).identity;
        return finish({identity.identity + u' ' + identity.option, QString()});
    }
    case exchange::Outcome::Refused:
        return finish({QString(), QStringLiteral("vom Gerät abgelehnt (NAK)")});
    case exchange::Outcome::PortError:
        return finish({QString(), portProblem()});
    case exchange::Outcome::NoReply:
    case exchange::Outcome::Superseded:
    case exchange::Outcome::Cancelled:
        break;
    }
    finish(noReply());
}

session::ProbeAnswer PortProbe::noReply() {
    return {QString(), QStringLiteral("keine Antwort innerhalb von %1 s")
                           .arg(session::secondsText(kReplyTimeout))};
}

// The link has told what happened to the port; that is the reason.
QString PortProbe::portProblem() const {
    return kept_.last().isEmpty() ? linktexts::portError() : kept_.last();
}

// The port is free again before anyone hears the answer: --port auto opens
// it next.
void PortProbe::finish(session::ProbeAnswer answer) {
    // Only the first end counts, since the deadline and a queued exchangeEnded can both arrive.
    if (std::exchange(finished_, true))
        return;
    deadline_.stop();
    link_.discardOutput();
    link_.closePort();
    answer.problem = oneLine(answer.problem);
    Q_EMIT finished(answer);
}

ProbeRound::ProbeRound(const QList<session::Port>& ports, bool verbose, session::Telling& telling,
                       QObject* parent)
    : QObject(parent) {
    for (const session::Port& port : ports) {
        // The index is taken before appending, so each probe writes back to its own port's entry
        // and the given order is kept.
        const qsizetype index = probed_.size();
        probed_.append(session::ProbedPort{port, {}});
        probes_.push_back(std::make_unique<PortProbe>(port, verbose, telling));
        connect(
            probes_.back().get(), &PortProbe::finished, this,
            [this, index](const session::ProbeAnswer& answer) { probeFinished(index, answer); });
    }
}

ProbeRound::~ProbeRound() = default;

void ProbeRound::start() {
    // pending_ is set before any probe starts, because a probe whose port fails to open finishes
    // inside start(); with no ports, finished is emitted at once with an empty list.
    pending_ = qsizetype(probes_.size());
    if (pending_ == 0)
        return Q_EMIT finished(probed_);
    for (const auto& probe : probes_)
        probe->start();
}

void ProbeRound::probeFinished(qsizetype index, const session::ProbeAnswer& answer) {
    probed_[index].answer = answer;
    if (--pending_ == 0)
        Q_EMIT finished(probed_);
}
