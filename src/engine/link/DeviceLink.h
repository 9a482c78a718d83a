#pragma once

#include "engine/link/Exchange.h"
#include "engine/link/LinkFeedback.h"
#include "engine/link/PortOpening.h"
#include "engine/link/Sending.h"
#include "engine/link/ServiceCommands.h"
#include "engine/link/ToldAfter.h"
#include "engine/link/TrafficObserver.h"
#include "engine/platform/MSComm.h"
#include "engine/shared/Allgemein.h"

#include <QObject>
#include <QTimer>

#include <chrono>
#include <optional>
#include <variant>

// The link to one handset: its serial port, its reply timer and the exchange
// under way, which it feeds with what happens and whose actions it carries
// out. The main window owns one for the application's lifetime, krn-pp one
// per port. Callers hear back through the signals and the feedback they hand
// the link; every frame sent with a reply timer ends with one exchangeEnded().
class DeviceLink : public QObject {
    Q_OBJECT

public:
    explicit DeviceLink(LinkFeedback& feedback, QObject* parent = nullptr);
    ~DeviceLink() override;

    // The port, baud rate and framing characters the next opening uses.
    const LinkSettingsType& settings() const { return opening_.settings(); }
    void setSettings(const LinkSettingsType& settings) { opening_.setSettings(settings); }
    // The last frame handed to a send routine, framed as it went out (the
    // identity request included, the calibration request not).
    const QByteArray& lastFrame() const { return lastFrame_; }
    // What the status line shows when the handset acknowledges a frame.
    const QString& successText() const { return successText_; }
    // The error the last send met; 0 when it met none.
    int lastErrorNumber() const { return opening_.lastErrorNumber(); }
    // While the trace is on, every reply is logged, a frame's acknowledgement
    // too.
    bool traceOn() const { return traceOn_; }
    void setTraceOn(bool on) { traceOn_ = on; }
    // Who shows the traffic (the window tool's traffic box and trace file);
    // none: nobody.
    void setTrafficObserver(TrafficObserver* traffic) { traffic_ = traffic; }
    // Received characters not yet cut; after a polled request, its reply.
    const QByteArray& RxBuffer() const { return exchange_.receiveBuffer(); }
    bool ReplyTimedOut() const { return exchange_.replyTimedOut(); }

    // What others may know of the port and the reply timer; only the link
    // changes them.
    bool portOpen() const { return port_.PortOpen(); }
    // The port number and the line settings ("4800,N,8,1") it was opened with.
    int portNumber() const { return port_.CommPort(); }
    QString lineSettings() const { return port_.Settings(); }
    QString deviceName() const { return port_.deviceName(); }
    qint64 bytesQueued() const { return port_.bytesQueued(); }
    bool replyTimerRunning() const { return rxTimer_.isActive(); }
    std::chrono::milliseconds replyTimerInterval() const { return rxTimer_.intervalAsDuration(); }
    // The device the port number stands for, when one is named (krn-pp's
    // --device).
    void useDevice(const QString& device) { port_.setDeviceOverride(device); }
    // Drops what still waits to go out: nobody waits for it any more.
    void discardOutput() { port_.discardOutput(); }

    // Configures the port from settings() and opens it; reports failures
    // in a message box and returns. True when the port is open. While the
    // port still closes, it opens once the close is done, and a failure then
    // comes in the same message box.
    bool InitCOM() { return opening_.openTelling(); }
    // The same, telling the failure to the caller instead of the user.
    ErrorResult openPort() { return opening_.open(); }
    // Ends the exchange under way as cancelled and closes the port once what
    // is queued has gone out (at most its wire time and a margin); returns at
    // once; portClosed() follows, at once when nothing was queued. Asked again
    // meanwhile, it only takes back an opening asked for since.
    void closePort();
    // True while closePort waits for queued bytes.
    bool portClosing() const { return port_.isClosing(); }

    // Opens the port when needed and sends as `sending` says (Sending.h);
    // from now on an acknowledgement shows `successText`. Returns at once,
    // true when the frame was handed to the port; every frame sent with a
    // reply timer ends with one exchangeEnded(), a polled request's reply in
    // RxBuffer. While one waits, nothing else goes out.
    bool send(const sending::Sending& sending,
              const std::optional<QString>& successText = std::nullopt);
    bool Senden(const QByteArray& frame, const QString& successText) {
        return send(sending::command(frame), successText);
    }
    // The parameter window's Senden.
    bool SendenParameter(const QByteArray& record, const QString& successText) {
        return send(sending::parameterRecord(record), successText);
    }
    bool SendenListe(const QByteArray& record, const QString& successText) {
        return send(sending::list(record), successText);
    }
    // Without a success text the last one stays.
    bool SendenAT(const QByteArray& command, const std::optional<QString>& successText = {},
                  std::optional<std::chrono::milliseconds> replyTimeout = std::nullopt) {
        return send(sending::atCommand(command, replyTimeout), successText);
    }
    bool requestIdentity(std::optional<std::chrono::milliseconds> replyTimeout = std::nullopt) {
        return send(sending::identityRequest(replyTimeout));
    }
    bool requestCalibrationValue() { return send(sending::calibrationRequest()); }

    // How the last exchange ended, told at once (exchangeEnded() follows
    // once the actions at hand are carried out); nothing before the first.
    const std::optional<exchange::Ended>& lastEnded() const { return lastEnded_; }
    // The reply that ended the last polled request, as RxBuffer held it then:
    // what a later arrival appends to RxBuffer is no part of it.
    const QByteArray& polledReply() const { return polledReply_; }

    // True while a polled request waits for its reply.
    bool isWaiting() const { return exchange_.waiting(); }
    // True while a list record still leaves the port.
    bool listGoingOut() const { return exchange_.listGoingOut(); }
    // While a request waits or a list still leaves the port, nothing may go
    // out: why not; nothing when a frame may go out. A send routine asked
    // meanwhile says refused().
    std::optional<exchange::Refusal> busy() const;
    // Ends the exchange under way at once, with no message.
    void cancel() { feed(exchange::Cancel{}); }
    // The trace window's "Fenster löschen": drops what is pending at the port
    // and what was received and not yet cut (a waiting request keeps its
    // reply); the traffic counts AT commands from 1 again.
    void clearReceive();

    // The PIN of the last registration: masked wherever the link shows or
    // reports traffic, in the command and in the handset's echo of it.
    void setRegistrationPin(const QByteArray& pin) { registrationPin_ = pin; }

Q_SIGNALS:
    // The port closed by closePort is closed; nothing is going out any more.
    void portClosed();
    // The device went away under the open port; the exchange under way has
    // heard of it.
    void lineLost();
    // A send routine was asked while the link was busy; nothing went out.
    void refused(exchange::Refusal reason);
    // A reply answered the send under way (an acknowledgement or refusal),
    // or ended at its ETX: told before it is logged.
    void answered(const exchange::ShowReply& shown);
    // An exchange has ended, once for every frame sent with a reply timer.
    void exchangeEnded(const exchange::Ended& ended);
    // A reply taken as a text line (the radio module's dialogue, trace
    // lines), a registration PIN in it masked.
    void lineReceived(const QByteArray& line);
    // Every frame written and every reply, as on the line, PIN masked.
    void frameSent(const QByteArray& frame);
    void replyReceived(const QByteArray& reply);

private:
    bool refusedWhileBusy();

    // Feeds the exchange and carries out what it answers. False when a write
    // failed.
    bool feed(const exchange::Event& event);
    bool carryOut(const exchange::Actions& actions);
    ErrorResult write(const QByteArray& bytes);
    void showReply(const exchange::ShowReply& shown);
    void takeEnd(const exchange::Ended& ended);
    void announce();
    void announceEnd(const exchange::Ended& ended);

    void portWentClosed();
    void OnComm();
    void portLost();
    QByteArray masked(const QByteArray& bytes) const {
        return service::maskedRegistration(bytes, registrationPin_);
    }

    LinkFeedback& feedback_;
    MSComm port_;
    PortOpening opening_;
    QByteArray lastFrame_;
    QString successText_;
    bool traceOn_ = false;
    TrafficObserver* traffic_ = nullptr;
    QTimer rxTimer_;
    exchange::Exchange exchange_;
    std::optional<exchange::Ended> lastEnded_;
    // Frames written, exchanges ended and a write's failure.
    using Announcement = std::variant<QByteArray, exchange::Ended, RuntimeError>;
    ToldAfter<Announcement> announcements_;
    QByteArray polledReply_;
    QByteArray registrationPin_;
};
