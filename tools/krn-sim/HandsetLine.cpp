#include "HandsetLine.h"

#include <QCoreApplication>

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

} // namespace

HandsetLine::HandsetLine(int masterDescriptor, HandsetSettings handset, LineSettings settings,
                         QObject* parent)
    : QObject(parent), master_(masterDescriptor), handset_(std::move(handset)), settings_(settings),
      readNotifier_(masterDescriptor, QSocketNotifier::Read),
      writeNotifier_(masterDescriptor, QSocketNotifier::Write) {
    if (settings_.chaosSeed)
        chaos_.emplace(*settings_.chaosSeed);
    writeNotifier_.setEnabled(false);
    fragmentTimer_.setInterval(fragmentGap);
    traceTimer_.setInterval(settings_.traceInterval);
    pieceTimer_.setSingleShot(true);
    hangUpTimer_.setSingleShot(true);
    connect(&readNotifier_, &QSocketNotifier::activated, this, &HandsetLine::readAvailable);
    connect(&writeNotifier_, &QSocketNotifier::activated, this, &HandsetLine::writePending);
    connect(&fragmentTimer_, &QTimer::timeout, this, &HandsetLine::writeOneByte);
    connect(&traceTimer_, &QTimer::timeout, this, &HandsetLine::sendTraceLine);
    connect(&pieceTimer_, &QTimer::timeout, this, &HandsetLine::sendPausedPiece);
    connect(&hangUpTimer_, &QTimer::timeout, this, &HandsetLine::hangUp);
}

void HandsetLine::readAvailable() {
    char buffer[4096];
    for (;;) {
        const ssize_t count = ::read(master_, buffer, sizeof buffer);
        if (count > 0) {
            for (const Answer& answer : handset_.receive(QByteArrayView(buffer, count)))
                handle(answer);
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

void HandsetLine::handle(const Answer& answer) {
    log("rx", answer.request);
    const Delivery delivery =
        chaos_ ? chaos_->next(answer) : plainDelivery(answer.reply, settings_.garbageBeforeReplies);
    if (chaos_ && settings_.verbose)
        std::fprintf(stderr, "krn-sim chaos: %s\n", mischiefName(delivery.mischief));
    if (delivery.pieces.isEmpty() && !delivery.hangUpAfter &&
        answer.trace == TraceSwitch::Unchanged)
        return;
    if (settings_.replyDelay > 0ms)
        QTimer::singleShot(settings_.replyDelay, this,
                           [this, delivery, trace = answer.trace] { deliver(delivery, trace); });
    else
        deliver(delivery, answer.trace);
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
    if (settings_.fragmentReplies) {
        if (!fragmentTimer_.isActive())
            fragmentTimer_.start();
    } else {
        writePending();
    }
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

void HandsetLine::log(const char* direction, const QByteArray& bytes) const {
    if (settings_.verbose)
        std::fprintf(stderr, "krn-sim %s %s\n", direction, readable(bytes).constData());
}
