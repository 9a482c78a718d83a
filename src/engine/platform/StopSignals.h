#pragma once

#include <QObject>
#include <QSocketNotifier>

#include <csignal>
#include <memory>

// SIGINT and SIGTERM as a request to stop, told on the event loop: the
// handler only writes the signal's number into a pipe (all it may do), and
// stopAsked() comes from there, where a run can cancel its exchanges and
// complete its rows. A second signal while the run stops ends the process at
// once, with the status of a stopped run.
class StopSignals : public QObject {
    Q_OBJECT

public:
    // `stoppedStatus`: the process's status when a second signal ends it.
    explicit StopSignals(int stoppedStatus, QObject* parent = nullptr);
    ~StopSignals() override;
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // "SIGINT", "SIGTERM".
    static QString name(int signal);

Q_SIGNALS:
    void stopAsked(int signal);

private:
    static void notify(int signal);
    void takeSignal();

    static inline int pipe_[2] = {-1, -1};
    static inline volatile std::sig_atomic_t asked_ = 0;
    static inline volatile std::sig_atomic_t stoppedStatus_ = 0;
    std::unique_ptr<QSocketNotifier> notifier_;
};
