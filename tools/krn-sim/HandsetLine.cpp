#include "HandsetLine.h"

#include <QCoreApplication>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// While the tool has the device closed nobody drains the line, writes stall
// and output piles up here: trace lines are dropped beyond this backlog.
constexpr qsizetype maxTraceBacklog = 4096;

constexpr auto fragmentGap = 3ms;

// A paced reply reaches the tool in chunks this far apart (or a character
// apart on a slower line), as a USB serial adapter hands on what it has
// received every few milliseconds; the handset wakes no more often than that.
constexpr auto paceInterval = 10ms;

// Start bit, eight data bits, stop bit.
constexpr qint64 bitsPerCharacter = 10;

// Rounded up: the simulated line is never faster than the real one.
std::chrono::nanoseconds characterTime(int baudRate) {
    const std::chrono::nanoseconds bitsTime = std::chrono::seconds(bitsPerCharacter);
    return std::chrono::nanoseconds((bitsTime.count() + baudRate - 1) / baudRate);
}

QByteArray readable(const QByteArray& bytes) {
    static const char* const names[32] = {"NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL",
                                          "BS",  "HT",  "LF",  "VT",  "FF",  "CR",  "SO",  "SI",
                                          "DLE", "DC1", "DC2", "DC3", "DC4", "NAK", "SYN", "ETB",
                                          "CAN", "EM",  "SUB", "ESC", "FS",  "GS",  "RS",  "US"};
    QByteArray text;
    for (const char c : bytes) {
        const auto code = quint8(c);
        if (code < 32)
            text.append('<').append(names[code]).append('>');
        else if (code >= 0x7F)
            text.append("<0x").append(QByteArray::number(code, 16).toUpper()).append('>');
        else
            text.append(c);
    }
    return text;
}

// The last six characters of an identity are its serial number; after
// 999999 the count starts again at 000000.
QByteArray withNextSerial(QByteArray identity) {
    constexpr qsizetype serialLength = 6;
    const qsizetype serialStart = identity.size() - serialLength;
    const int next = (identity.sliced(serialStart).toInt() + 1) % 1'000'000;
    identity.replace(serialStart, serialLength,
                     QByteArray::number(next).rightJustified(serialLength, '0'));
    return identity;
}

} // namespace

HandsetLine::HandsetLine(int masterDescriptor, HandsetSettings handset, LineSettings settings,
                         CradleSettings cradle, QObject* parent)
    : QObject(parent), master_(masterDescriptor), newHandset_(std::move(handset)), cradle_(cradle),
      placed_(!cradle.startTakenOut), placedBefore_(placed_), handset_(newHandset_),
      settings_(settings), readNotifier_(masterDescriptor, QSocketNotifier::Read),
      writeNotifier_(masterDescriptor, QSocketNotifier::Write) {
    if (settings_.chaosSeed)
        chaos_.emplace(*settings_.chaosSeed);
    if (settings_.baudRate)
        characterTime_ = characterTime(*settings_.baudRate);
    writeNotifier_.setEnabled(false);
    fragmentTimer_.setInterval(fragmentGap);
    traceTimer_.setInterval(settings_.traceInterval);
    pieceTimer_.setSingleShot(true);
    hangUpTimer_.setSingleShot(true);
    dueTimer_.setSingleShot(true);
    dueTimer_.setTimerType(Qt::PreciseTimer);
    paceTimer_.setSingleShot(true);
    paceTimer_.setTimerType(Qt::PreciseTimer);
    connect(&readNotifier_, &QSocketNotifier::activated, this, &HandsetLine::readAvailable);
    connect(&writeNotifier_, &QSocketNotifier::activated, this, &HandsetLine::lineWritable);
    connect(&fragmentTimer_, &QTimer::timeout, this, &HandsetLine::writeOneByte);
    connect(&traceTimer_, &QTimer::timeout, this, &HandsetLine::sendTraceLine);
    connect(&pieceTimer_, &QTimer::timeout, this, &HandsetLine::sendPausedPiece);
    connect(&hangUpTimer_, &QTimer::timeout, this, &HandsetLine::hangUp);
    connect(&dueTimer_, &QTimer::timeout, this, &HandsetLine::deliverDue);
    connect(&paceTimer_, &QTimer::timeout, this, &HandsetLine::writePaced);
}

void HandsetLine::readAvailable() {
    char buffer[4096];
    for (;;) {
        const ssize_t count = ::read(master_, buffer, sizeof buffer);
        if (count > 0 && !placed_)
            continue; // no handset in the cradle to take the bytes
        if (count > 0) {
            const Clock::time_point arrived = arrivedOnLine(count);
            for (const Answer& answer : handset_.receive(QByteArrayView(buffer, count)))
                handle(answer, arrived);
            continue;
        }
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0 && errno == EAGAIN)
            return;
        // The line is gone for good; keeping the notifier would spin.
        std::fprintf(stderr, "krn-sim: reading the terminal failed: %s\n",
                     count < 0 ? std::strerror(errno) : "end of file");
        readNotifier_.setEnabled(false);
        QCoreApplication::exit(1);
        return;
    }
}

void HandsetLine::takeOut() {
    if (!placed_ || master_ < 0)
        return;
    placed_ = false;
    stopTalking();
    if (settings_.verbose)
        std::fprintf(stderr, "krn-sim taken out\n");
    Q_EMIT takenOut();
}

void HandsetLine::place() {
    if (placed_ || master_ < 0)
        return;
    if (placedBefore_ && cradle_.nextSerialOnPlacing)
        newHandset_.identity = withNextSerial(newHandset_.identity);
    handset_ = Handset(newHandset_);
    placed_ = true;
    placedBefore_ = true;
    if (settings_.verbose)
        std::fprintf(stderr, "krn-sim placed %s\n", newHandset_.identity.constData());
    Q_EMIT placed(newHandset_.identity);
}

// Whatever the handset still meant to say leaves with it; bytes already
// written to the terminal stay there for the tool to read.
void HandsetLine::stopTalking() {
    dueTimer_.stop();
    dueDeliveries_.clear();
    pieceTimer_.stop();
    queuedPieces_.clear();
    hangUpTimer_.stop();
    hangUpAfter_.reset();
    traceTimer_.stop();
    fragmentTimer_.stop();
    paceTimer_.stop();
    writeNotifier_.setEnabled(false);
    pending_.clear();
}

// The pseudo-terminal hands over what the tool wrote at once; on a line its
// bytes would arrive one after another, behind whatever came before. Without
// a line rate a character takes no time and this is now.
HandsetLine::Clock::time_point HandsetLine::arrivedOnLine(qsizetype bytes) {
    receivedUntil_ = std::max(receivedUntil_, Clock::now()) + bytes * characterTime_;
    return receivedUntil_;
}

void HandsetLine::handle(const Answer& answer, Clock::time_point arrived) {
    log("rx", answer.request);
    const Delivery delivery =
        chaos_ ? chaos_->next(answer) : plainDelivery(answer.reply, settings_.garbageBeforeReplies);
    if (chaos_ && settings_.verbose)
        std::fprintf(stderr, "krn-sim chaos: %s\n", mischiefName(delivery.mischief));
    if (delivery.pieces.isEmpty() && !delivery.hangUpAfter &&
        answer.trace == TraceSwitch::Unchanged)
        return;
    dueDeliveries_.append({arrived + settings_.replyDelay, delivery, answer.trace});
    deliverDue();
}

// Requests arrive in order and wait equally long, so deliveries fall due in
// the order they were queued.
void HandsetLine::deliverDue() {
    const Clock::time_point now = Clock::now();
    while (!dueDeliveries_.isEmpty() && dueDeliveries_.front().due <= now) {
        const DueDelivery next = dueDeliveries_.takeFirst();
        deliver(next.delivery, next.trace);
    }
    if (!dueDeliveries_.isEmpty())
        dueTimer_.start(
            std::chrono::ceil<std::chrono::milliseconds>(dueDeliveries_.front().due - now));
}

void HandsetLine::deliver(const Delivery& delivery, TraceSwitch trace) {
    queuedPieces_.append(delivery.pieces);
    if (delivery.hangUpAfter && !hangUpAfter_)
        hangUpAfter_ = delivery.hangUpAfter;
    sendQueuedPieces();
    if (trace == TraceSwitch::On && !traceTimer_.isActive())
        traceTimer_.start();
    else if (trace == TraceSwitch::Off)
        traceTimer_.stop();
}

// Pieces go out in order: one with a pause waits for the piece timer, and
// every piece behind it, of this reply or a later one, waits with it.
void HandsetLine::sendQueuedPieces() {
    while (!queuedPieces_.isEmpty() && !pieceTimer_.isActive()) {
        if (queuedPieces_.front().pause > 0ms) {
            pieceTimer_.start(queuedPieces_.front().pause);
            return;
        }
        sendFirstPiece();
    }
    hangUpOnceSent();
}

void HandsetLine::sendPausedPiece() {
    sendFirstPiece();
    sendQueuedPieces();
}

void HandsetLine::sendFirstPiece() {
    const QByteArray bytes = queuedPieces_.takeFirst().bytes;
    send(bytes);
    log("tx", bytes);
}

// The device goes only once everything before the hang-up has been written,
// so the tool gets the chance to read it first.
void HandsetLine::hangUpOnceSent() {
    if (hangUpAfter_ && queuedPieces_.isEmpty() && pending_.isEmpty() && !hangUpTimer_.isActive())
        hangUpTimer_.start(*hangUpAfter_);
}

// Nothing may touch the master once its owner has closed it, not even a
// delayed reply that comes due before the event loop ends.
void HandsetLine::hangUp() {
    readNotifier_.setEnabled(false);
    writeNotifier_.setEnabled(false);
    fragmentTimer_.stop();
    traceTimer_.stop();
    pieceTimer_.stop();
    dueTimer_.stop();
    paceTimer_.stop();
    master_ = -1;
    if (settings_.verbose)
        std::fprintf(stderr, "krn-sim hang-up\n");
    Q_EMIT hangUpWanted();
}

void HandsetLine::sendTraceLine() {
    const QByteArray line = handset_.nextTraceLine();
    if (pending_.size() <= maxTraceBacklog)
        send(line);
}

void HandsetLine::send(const QByteArray& bytes) {
    if (master_ < 0)
        return;
    pending_.append(bytes);
    if (settings_.baudRate) {
        startPacing();
    } else if (settings_.fragmentReplies) {
        if (!fragmentTimer_.isActive())
            fragmentTimer_.start();
    } else {
        writePending();
    }
}

// The tool reads again after the terminal's buffer ran full.
void HandsetLine::lineWritable() {
    if (!settings_.baudRate)
        return writePending();
    writeNotifier_.setEnabled(false);
    startPacing();
}

void HandsetLine::writePending() {
    while (!pending_.isEmpty()) {
        const ssize_t count = ::write(master_, pending_.constData(), size_t(pending_.size()));
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
        pending_.remove(0, count);
    }
    writeNotifier_.setEnabled(!pending_.isEmpty());
    hangUpOnceSent();
}

void HandsetLine::writeOneByte() {
    if (pending_.isEmpty()) {
        fragmentTimer_.stop();
        hangUpOnceSent();
        return;
    }
    if (::write(master_, pending_.constData(), 1) == 1)
        pending_.remove(0, 1);
}

// Bytes go out once their time on the line is over, counted from when the
// line was last idle, so a reply arrives no faster than the line carries it.
void HandsetLine::startPacing() {
    if (paceTimer_.isActive() || writeNotifier_.isEnabled())
        return;
    const Clock::time_point now = Clock::now();
    sentUntil_ = std::max(sentUntil_, now);
    waitForNextChunk(now);
}

// The last chunk goes out as soon as its last byte is due, not on the next
// round interval, so a reply takes its time on the line and no more.
void HandsetLine::waitForNextChunk(Clock::time_point now) {
    using std::chrono::ceil;
    using std::chrono::milliseconds;
    const Clock::time_point allSent = sentUntil_ + pending_.size() * characterTime_;
    const milliseconds chunkInterval =
        std::max<milliseconds>(paceInterval, ceil<milliseconds>(characterTime_));
    paceTimer_.start(std::min(chunkInterval, ceil<milliseconds>(allSent - now)));
}

void HandsetLine::writePaced() {
    const Clock::time_point now = Clock::now();
    const qsizetype crossed = (now - sentUntil_) / characterTime_;
    const qsizetype count = std::min(crossed, pending_.size());
    const ssize_t written = count > 0 ? ::write(master_, pending_.constData(), size_t(count)) : 0;
    if (written > 0) {
        pending_.remove(0, written);
        sentUntil_ += written * characterTime_;
    }
    if (written < count) {
        // Nobody drains the terminal: wait until it takes bytes again
        // instead of knocking every few milliseconds.
        writeNotifier_.setEnabled(true);
    } else if (pending_.isEmpty()) {
        hangUpOnceSent();
    } else {
        waitForNextChunk(now);
    }
}

void HandsetLine::log(const char* direction, const QByteArray& bytes) const {
    if (settings_.verbose)
        std::fprintf(stderr, "krn-sim %s %s\n", direction, readable(bytes).constData());
}
