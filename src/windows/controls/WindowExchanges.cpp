/*
 * Connects a DeviceLink's replies, refusals and ended exchanges to status texts for the windows,
 * and runs the blocking waits for a reply. The constructor wires the link's three signals:
 * answered routes each acknowledgement by the exchange kind that awaited it, and ended reports
 * time-outs of parameter and list sends. EmpfangP sends the identity request itself, while
 * calibrationReply only waits on one already out. Both wait through waitForReply and then read the
 * link's last outcome and polled reply.
 */
#include "windows/controls/WindowExchanges.h"

#include "engine/link/DeviceLink.h"
#include "engine/link/IdentityReply.h"
#include "engine/link/LinkTexts.h"
#include "windows/controls/WindowFeedback.h"

#include <QCoreApplication>

WindowExchanges::WindowExchanges(DeviceLink& link, WindowFeedback& feedback, QObject* parent)
    : QObject(parent), link_(link), feedback_(feedback) {
    connect(&link_, &DeviceLink::answered, this, &WindowExchanges::answered);
    connect(&link_, &DeviceLink::refused, this, &WindowExchanges::tellRefusal);
    connect(&link_, &DeviceLink::exchangeEnded, this, &WindowExchanges::ended);
}

// Lets a caller stop before sending: when the link is busy, this beeps, reports the reason and
// returns it.
std::optional<exchange::Refusal> WindowExchanges::refuseWhileBusy() {
    const std::optional<exchange::Refusal> reason = link_.busy();
    if (reason)
        tellRefusal(*reason);
    return reason;
}

QString WindowExchanges::refusalText(exchange::Refusal reason) {
    // Waiting gives the waiting-for-handset text, and every other refusal gives the
    // list-still-going-out text.
    return reason == exchange::Refusal::Waiting ? linktexts::waitingForHandset()
                                                : linktexts::listStillGoingOut();
}

void WindowExchanges::tellRefusal(exchange::Refusal reason) {
    feedback_.beep();
    Q_EMIT statusChanged(refusalText(reason));
}

// The main window's status line first shows the send's status text when the
// reply was cut at an ETX; then an acknowledgement goes to the window that
// sent.
void WindowExchanges::answered(const exchange::ShowReply& shown) {
    if (shown.cutAtEtx)
        Q_EMIT statusChanged(link_.successText());
    if (shown.kind != wire::ReplyKind::AckOk && shown.kind != wire::ReplyKind::AckFailed)
        return;
    const QString result =
        shown.kind == wire::ReplyKind::AckOk ? link_.successText() : linktexts::transferFailed();
    if (shown.awaitedBy == exchange::Kind::List)
        Q_EMIT listStatusChanged(result);
    else
        Q_EMIT statusChanged(result);
    // A parameter acknowledgement goes both to the status line and to the parameter window, while
    // a list acknowledgement goes only to the list status.
    if (shown.awaitedBy == exchange::Kind::Parameter)
        Q_EMIT parameterStatusChanged(result);
}

// The record went out, but the parameter window must not go on saying it was
// sent as if nothing were wrong; likewise the base-station window's "Liste
// gesendet".
void WindowExchanges::ended(const exchange::Ended& ended) {
    if (ended.outcome != exchange::Outcome::NoReply)
        return;
    if (ended.kind == exchange::Kind::Parameter)
        Q_EMIT parameterStatusChanged(linktexts::timeOut());
    if (ended.kind == exchange::Kind::List)
        Q_EMIT listStatusChanged(linktexts::timeOut());
}

void WindowExchanges::EmpfangP() {
    if (!link_.requestIdentity())
        return;
    waitForReply();
    const exchange::Outcome outcome = link_.lastEnded()->outcome;
    // Refused or no-reply outcomes end here without an identity check.
    if (outcome == exchange::Outcome::Acknowledged || outcome == exchange::Outcome::Unreadable)
        checkIdentityReply();
}

std::optional<QByteArray> WindowExchanges::calibrationReply() {
    waitForReply();
    switch (link_.lastEnded()->outcome) {
    case exchange::Outcome::Acknowledged:
    case exchange::Outcome::Refused:
    case exchange::Outcome::Unreadable:
        // Refused and unreadable replies are still handed back as raw bytes, while any other
        // outcome, such as no reply, gives nothing.
        return link_.polledReply();
    default:
        return std::nullopt;
    }
}

void WindowExchanges::waitForReply() {
    // Returns at once when nothing is outstanding. Otherwise WaitForMoreEvents sleeps between
    // events rather than spinning, until the link stops waiting, also when the feedback's cancel
    // calls link_.cancel().
    if (!link_.isWaiting())
        return;
    feedback_.waitStarted([this] { link_.cancel(); });
    while (link_.isWaiting())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    feedback_.waitEnded();
}

void WindowExchanges::checkIdentityReply() {
    const QByteArray reply = link_.polledReply();
    if (wire::acceptedByWindows(reply)) {
        // Byte 6 of the accepted reply is kept as the one-character device option.
        deviceOption_ = QString(QLatin1Char(reply.at(6)));
        Q_EMIT identityAccepted();
        return;
    }
    feedback_.beep();
    // Without a "," after the identity the reply cannot be taken apart either.
    const bool tooShort = reply.size() < 10;
    Q_EMIT statusChanged(tooShort ? linktexts::transferFailed() : linktexts::noValidSerialNumber());
}
