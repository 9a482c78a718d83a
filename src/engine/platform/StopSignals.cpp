/*
 * Turns SIGINT and SIGTERM into a Qt signal. The handler writes the signal's number as one byte
 * into a non-blocking pipe, a socket notifier on the read end calls takeSignal() on the event
 * loop, and takeSignal() emits stopAsked(). The pipe ends and flags are static because the handler
 * can reach nothing else.
 */
#include "engine/platform/StopSignals.h"

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM};

} // namespace

StopSignals::StopSignals(int stoppedStatus, QObject* parent) : QObject(parent) {
    stoppedStatus_ = stoppedStatus;
    // When the pipe cannot be made, no handler is installed and both signals keep their default
    // action.
    if (::pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    notifier_ = std::make_unique<QSocketNotifier>(pipe_[0], QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &StopSignals::takeSignal);
    struct sigaction action {};
    action.sa_handler = &StopSignals::notify;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : kStopSignals)
        ::sigaction(signal, &action, nullptr);
}

StopSignals::~StopSignals() {
    // The default actions come back before the pipe closes, so no handler writes to a closed end.
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (const int signal : kStopSignals)
        ::sigaction(signal, &action, nullptr);
    notifier_.reset();
    for (int& end : pipe_) {
        if (end >= 0)
            ::close(end);
        end = -1;
    }
}

QString StopSignals::name(int signal) {
    return signal == SIGINT ? QStringLiteral("SIGINT") : QStringLiteral("SIGTERM");
}

// Only async-signal-safe calls here.
void StopSignals::notify(int signal) {
    if (asked_)
        ::_exit(stoppedStatus_);
    asked_ = 1;
    const char byte = char(signal);
    [[maybe_unused]] const auto written = ::write(pipe_[1], &byte, 1);
}

void StopSignals::takeSignal() {
    char signal = 0;
    if (::read(pipe_[0], &signal, 1) == 1)
        Q_EMIT stopAsked(int(signal));
}
