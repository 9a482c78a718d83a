#pragma once

#include "PseudoTerminal.h"

#include <QByteArray>
#include <QList>
#include <QTimer>

#include <chrono>

// The far end of the line for tests that need a handset with a scripted
// reply and the exact bytes the tool wrote: answers every identity request
// ("P?") with the reply given (none when it is empty), acknowledges every
// parameter record and keeps every frame other than the requests.
class AnsweringTerminal {
public:
    AnsweringTerminal() {
        poll_.callOnTimeout([this] { takeWhatArrived(); });
        poll_.start(std::chrono::milliseconds(2));
    }

    bool isValid() const { return terminal_.isValid(); }
    QString devicePath() const { return terminal_.devicePath(); }
    void useAsPort(int portNumber) const { terminal_.useAsPort(portNumber); }
    void setIdentityReply(const QByteArray& reply) { identityReply_ = reply; }
    // Acknowledges every frame, not only parameter records.
    void acknowledgeEveryFrame() { acknowledgeAll_ = true; }
    // Bytes the device sends on its own, queued for the tool whether or not
    // its port is open.
    void sendUnasked(const QByteArray& bytes) { terminal_.write(bytes); }

    int identityRequests() const { return identityRequests_; }
    const QList<QByteArray>& frames() const { return frames_; }

private:
    void takeWhatArrived() {
        pending_ += terminal_.read(0, std::chrono::milliseconds(0));
        for (qsizetype end = pending_.indexOf('\x03'); end >= 0; end = pending_.indexOf('\x03')) {
            answer(pending_.left(end + 1));
            pending_.remove(0, end + 1);
        }
    }

    void answer(const QByteArray& frame) {
        if (frame == QByteArrayLiteral("\x02P?\x03")) {
            ++identityRequests_;
            if (!identityReply_.isEmpty())
                terminal_.write(identityReply_);
            return;
        }
        frames_.append(frame);
        if (acknowledgeAll_ || frame.startsWith("\x02P:"))
            terminal_.write(QByteArrayLiteral("\x02\x06\x03"));
    }

    PseudoTerminal terminal_;
    QTimer poll_;
    QByteArray identityReply_;
    QByteArray pending_;
    QList<QByteArray> frames_;
    int identityRequests_ = 0;
    bool acknowledgeAll_ = false;
};
