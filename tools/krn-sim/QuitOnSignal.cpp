/*
 * Turns asynchronous signals into an orderly quit of the event loop. The constructor makes a
 * socket pair, watches its read end with a notifier and installs notify for each requested signal.
 * notify writes the signal number as one byte, and the notifier's slot reads that byte and quits.
 */
#include "QuitOnSignal.h"

#include <QCoreApplication>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

QuitOnSignal::QuitOnSignal(std::initializer_list<int> signalNumbers) {
    // Without the pair no handler is installed, so the signals keep their default action.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets_) != 0)
        return;
    notifier_ = std::make_unique<QSocketNotifier>(sockets_[1], QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), [] {
        char signal = 0;
        if (::read(sockets_[1], &signal, 1) == 1)
            QCoreApplication::quit();
    });

    struct sigaction action {};
    action.sa_handler = &QuitOnSignal::notify;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : signalNumbers)
        ::sigaction(signal, &action, nullptr);
}

QuitOnSignal::~QuitOnSignal() {
    // The notifier goes first, so it stops watching a descriptor before that descriptor closes.
    notifier_.reset();
    for (int& socket : sockets_) {
        if (socket >= 0)
            ::close(socket);
        socket = -1;
    }
}

void QuitOnSignal::notify(int signal) {
    const char byte = char(signal);
    [[maybe_unused]] const auto written = ::write(sockets_[0], &byte, 1);
}
