#pragma once

#include <QObject>
#include <QSocketNotifier>

#include <initializer_list>
#include <memory>

// Hands the given signals to the event loop as the Qt signal caught(). The
// handler only writes the signal's number into a socket pair; quitting or
// changing the handset happens in the event loop, where it may allocate,
// print and run destructors. One instance per process: the handler knows
// the socket pair through a static.
class CaughtSignals : public QObject {
    Q_OBJECT

public:
    explicit CaughtSignals(std::initializer_list<int> signalNumbers, QObject* parent = nullptr);
    ~CaughtSignals() override;
    CaughtSignals(const CaughtSignals&) = delete;
    CaughtSignals& operator=(const CaughtSignals&) = delete;

Q_SIGNALS:
    void caught(int signalNumber);

private:
    static void notify(int signal);
    void readCaught();

    static inline int sockets_[2] = {-1, -1};
    std::unique_ptr<QSocketNotifier> notifier_;
};
