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
    void acknowledgeEveryFrame() { answerEveryFrameWith(QByteArrayLiteral("\x02\x06\x03")); }
    // Answers every frame but the identity request with `reply`.
    void answerEveryFrameWith(const QByteArray& reply) { everyFrameReply_ = reply; }
    // Hangs up, as an unplugged adapter does, `delay` after sending the
    // identity reply. (The system drops what the tool has not read by then.)
    void hangUpAfterIdentityReply(std::chrono::milliseconds delay) {
        hangUpDelay_ = delay;
        hangUpAfterIdentity_ = true;
    }
    // Hangs up instead of acknowledging the first parameter record: an
    // adapter pulled while its handset is being written.
    void hangUpOnParameterRecord() { hangUpOnRecord_ = true; }
    // Hangs up now, as an unplugged adapter does.
    void hangUp() {
        hungUp_ = true;
        terminal_.hangUp();
    }
    // Once `bytes` bytes of a frame have come, answers `reply` before the
    // frame is over and from then on reads nothing: a handset that refuses a
    // long record early.
    void answerEarly(qsizetype bytes, const QByteArray& reply) {
        earlyAfter_ = bytes;
        earlyReply_ = reply;
    }
    // Sends every reply `delay` after the frame it answers came.
    void answerAfter(std::chrono::milliseconds delay) { replyDelay_ = delay; }
    // Acknowledges a parameter record only `delay` after it came: a handset
    // that takes its time to store it, while asks are answered at once.
    void acknowledgeRecordsAfter(std::chrono::milliseconds delay) { recordDelay_ = delay; }
    // Bytes the device sends on its own, queued for the tool whether or not
    // its port is open.
    void sendUnasked(const QByteArray& bytes) { terminal_.write(bytes); }

    int identityRequests() const { return identityRequests_; }
    const QList<QByteArray>& frames() const { return frames_; }
    // How many identity requests had come when frames()[i] came.
    int identityRequestsBefore(qsizetype i) const { return requestsBefore_.value(i, -1); }
    qsizetype bytesTaken() const { return bytesTaken_; }

private:
    void takeWhatArrived() {
        if (hungUp_ || answeredEarly_)
            return;
        const QByteArray arrived = earlyAfter_ > 0
                                       ? terminal_.readSome(earlyAfter_ - bytesTaken_)
                                       : terminal_.read(0, std::chrono::milliseconds(0));
        bytesTaken_ += arrived.size();
        pending_ += arrived;
        if (earlyAfter_ > 0 && bytesTaken_ >= earlyAfter_) {
            answeredEarly_ = true;
            terminal_.write(earlyReply_);
            return;
        }
        for (qsizetype end = pending_.indexOf('\x03'); end >= 0 && !hungUp_;
             end = pending_.indexOf('\x03')) {
            answer(pending_.left(end + 1));
            pending_.remove(0, end + 1);
        }
    }

    void reply(const QByteArray& bytes, std::chrono::milliseconds delay) {
        if (delay.count() == 0)
            terminal_.write(bytes);
        else
            QTimer::singleShot(delay, &poll_, [this, bytes] { terminal_.write(bytes); });
    }
    void reply(const QByteArray& bytes) { reply(bytes, replyDelay_); }

    void answer(const QByteArray& frame) {
        if (frame == QByteArrayLiteral("\x02P?\x03")) {
            ++identityRequests_;
            if (!identityReply_.isEmpty())
                reply(identityReply_);
            if (hangUpAfterIdentity_) {
                hungUp_ = true;
                QTimer::singleShot(hangUpDelay_, &poll_, [this] { terminal_.hangUp(); });
            }
            return;
        }
        frames_.append(frame);
        requestsBefore_.append(identityRequests_);
        if (hangUpOnRecord_ && frame.startsWith("\x02P:"))
            hangUp();
        else if (!everyFrameReply_.isEmpty())
            reply(everyFrameReply_);
        else if (frame.startsWith("\x02P:"))
            reply(QByteArrayLiteral("\x02\x06\x03"), std::max(replyDelay_, recordDelay_));
    }

    PseudoTerminal terminal_;
    QTimer poll_;
    QByteArray identityReply_;
    QByteArray everyFrameReply_;
    QByteArray earlyReply_;
    QByteArray pending_;
    QList<QByteArray> frames_;
    QList<int> requestsBefore_;
    int identityRequests_ = 0;
    std::chrono::milliseconds hangUpDelay_{0};
    std::chrono::milliseconds replyDelay_{0};
    std::chrono::milliseconds recordDelay_{0};
    qsizetype earlyAfter_ = 0;
    qsizetype bytesTaken_ = 0;
    bool hangUpAfterIdentity_ = false;
    bool hangUpOnRecord_ = false;
    bool hungUp_ = false;
    bool answeredEarly_ = false;
};
