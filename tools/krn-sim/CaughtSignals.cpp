#include "CaughtSignals.h"

#include <cerrno>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

CaughtSignals::CaughtSignals(std::initializer_list<int> signalNumbers, QObject* parent)
    : QObject(parent) {
    // Non-blocking: a burst of signals that fills the pair must not stall
    // the handler; the signals lost then repeat one already queued.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, sockets_) != 0)
        return;
    notifier_ = std::make_unique<QSocketNotifier>(sockets_[1], QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &CaughtSignals::readCaught);

    struct sigaction action {};
    action.sa_handler = &CaughtSignals::notify;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : signalNumbers)
        ::sigaction(signal, &action, nullptr);
}

CaughtSignals::~CaughtSignals() {
    notifier_.reset();
    for (int& socket : sockets_) {
        if (socket >= 0)
            ::close(socket);
        socket = -1;
    }
}

void CaughtSignals::readCaught() {
    char signal = 0;
    if (::read(sockets_[1], &signal, 1) == 1)
        Q_EMIT caught(signal);
}

// Runs inside the signal handler: write() only, and errno as it was found,
// so the code the signal interrupted sees no change.
void CaughtSignals::notify(int signal) {
    const int savedErrno = errno;
    const char byte = char(signal);
    [[maybe_unused]] const auto written = ::write(sockets_[0], &byte, 1);
    errno = savedErrno;
}
