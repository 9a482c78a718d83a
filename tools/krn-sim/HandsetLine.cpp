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

QByteArray noise() {
    static const char bytes[] = {'\x00', '\xFF', '\x80', '\xA5', '\x7F', '\x1B', '#', '\x00'};
    return QByteArray(bytes, sizeof bytes);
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

} // namespace

HandsetLine::HandsetLine(int masterDescriptor, HandsetSettings handset, LineSettings settings,
                         QObject* parent)
    : QObject(parent), master_(masterDescriptor), handset_(std::move(handset)), settings_(settings),
      readNotifier_(masterDescriptor, QSocketNotifier::Read),
      writeNotifier_(masterDescriptor, QSocketNotifier::Write) {
    writeNotifier_.setEnabled(false);
    fragmentTimer_.setInterval(fragmentGap);
    traceTimer_.setInterval(settings_.traceInterval);
    connect(&readNotifier_, &QSocketNotifier::activated, this, &HandsetLine::readAvailable);
    connect(&writeNotifier_, &QSocketNotifier::activated, this, &HandsetLine::writePending);
    connect(&fragmentTimer_, &QTimer::timeout, this, &HandsetLine::writeOneByte);
    connect(&traceTimer_, &QTimer::timeout, this, &HandsetLine::sendTraceLine);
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
    if (answer.reply.isEmpty() && answer.trace == TraceSwitch::Unchanged)
        return;
    if (settings_.replyDelay > 0ms)
        QTimer::singleShot(settings_.replyDelay, this, [this, answer] { deliver(answer); });
    else
        deliver(answer);
}

void HandsetLine::deliver(const Answer& answer) {
    if (!answer.reply.isEmpty()) {
        if (settings_.garbageBeforeReplies)
            send(noise());
        send(answer.reply);
        log("tx", answer.reply);
    }
    if (answer.trace == TraceSwitch::On && !traceTimer_.isActive())
        traceTimer_.start();
    else if (answer.trace == TraceSwitch::Off)
        traceTimer_.stop();
}

void HandsetLine::sendTraceLine() {
    const QByteArray line = handset_.nextTraceLine();
    if (pending_.size() <= maxTraceBacklog)
        send(line);
}

void HandsetLine::send(const QByteArray& bytes) {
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
}

void HandsetLine::writeOneByte() {
    if (pending_.isEmpty()) {
        fragmentTimer_.stop();
        return;
    }
    if (::write(master_, pending_.constData(), 1) == 1)
        pending_.remove(0, 1);
}

void HandsetLine::log(const char* direction, const QByteArray& bytes) const {
    if (settings_.verbose)
        std::fprintf(stderr, "krn-sim %s %s\n", direction, readable(bytes).constData());
}
