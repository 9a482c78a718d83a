#pragma once

#include "engine/link/LinkFeedback.h"
#include "engine/platform/MSComm.h"
#include "engine/shared/Allgemein.h"

#include <QByteArray>

// How a link opens its port from its settings and frames what it sends, and
// what it tells the user when either fails: the message boxes go through
// the link's feedback, the number of a send's error stays for the caller.
class PortOpening {
public:
    PortOpening(MSComm& port, LinkFeedback& feedback) : port_(port), feedback_(feedback) {}

    const LinkSettingsType& settings() const { return settings_; }
    void setSettings(const LinkSettingsType& settings) { settings_ = settings; }
    // The error the last send met; 0 when it met none.
    int lastErrorNumber() const { return lastErrorNumber_; }
    // A failed write is known at once and told later.
    void setLastErrorNumber(int number) { lastErrorNumber_ = number; }

    // Configures the port from the settings and opens it.
    ErrorResult open();
    // The same, telling a failure in a message box; true when the port is
    // open.
    bool openTelling();
    void tellOpenFailure(const RuntimeError& error);

    // Opens a closed port for a send; false, told, when the send must end.
    bool readyToSend();
    // Between the settings' framing characters; a framing character that is
    // no character is told, and the frame goes out as it is.
    QByteArray framed(const QByteArray& frame);
    // Tells the error a send met; true when the send ends there.
    bool tellSendError(const RuntimeError& error);

private:
    MSComm& port_;
    LinkFeedback& feedback_;
    LinkSettingsType settings_;
    int lastErrorNumber_ = 0;
};
