#pragma once

#include "engine/link/Exchange.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <optional>

class DeviceLink;
class WindowFeedback;

// The windows' side of the link: the status lines that tell how the handset
// answered a send, the refusals while the link is busy, and the identity
// request and the calibration, which wait for their reply with the windows
// alive. The main window owns it beside the link; the other windows reach it
// through windowlink::exchanges().
class WindowExchanges : public QObject {
    Q_OBJECT

public:
    WindowExchanges(DeviceLink& link, WindowFeedback& feedback, QObject* parent = nullptr);

    // While a request waits or a list leaves the port, a window must not
    // send: this beeps, says why in the main status line and returns the
    // reason. Nothing when a frame may go out.
    std::optional<exchange::Refusal> refuseWhileBusy();
    static QString refusalText(exchange::Refusal reason);

    // Asks for the identity and waits for the reply; a reply the windows take
    // (wire::acceptedByWindows) is identityAccepted(), any other is said in
    // the status line.
    void EmpfangP();
    // Waits for the reply to the calibration request the link has sent: the
    // reply when one came (also left in the link's RxBuffer); nothing after a
    // time-out, a cancel or a port failure.
    std::optional<QByteArray> calibrationReply();
    // The option letter of the last identity reply accepted; empty before.
    const QString& deviceOption() const { return deviceOption_; }

Q_SIGNALS:
    // The main window's status line.
    void statusChanged(const QString& text);
    // The base-station window's status line (replies to a list record).
    void listStatusChanged(const QString& text);
    // The parameter window's status line: how the handset answered a record
    // sent from there, or that it did not answer.
    void parameterStatusChanged(const QString& text);
    // EmpfangP accepted a reply: the link's polledReply() holds it,
    // deviceOption() is its option.
    void identityAccepted();

private:
    void answered(const exchange::ShowReply& shown);
    void ended(const exchange::Ended& ended);
    void tellRefusal(exchange::Refusal reason);
    // Sleeps until something happens (arriving characters, the reply timer,
    // a user action) and looks again, until the request has its outcome.
    void waitForReply();
    void checkIdentityReply();

    DeviceLink& link_;
    WindowFeedback& feedback_;
    QString deviceOption_;
};
