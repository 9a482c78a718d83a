#pragma once

#include <QSocketNotifier>

#include <initializer_list>
#include <memory>

// Ends the event loop when one of the given signals arrives. The handler only
// writes a byte into a socket pair; the quit happens in the event loop, where
// destructors (the device link, the terminal) can run normally.
class QuitOnSignal {
public:
    explicit QuitOnSignal(std::initializer_list<int> signalNumbers);
    ~QuitOnSignal();
    QuitOnSignal(const QuitOnSignal&) = delete;
    QuitOnSignal& operator=(const QuitOnSignal&) = delete;

private:
    static void notify(int signal);

    static inline int sockets_[2] = {-1, -1};
    std::unique_ptr<QSocketNotifier> notifier_;
};
