#pragma once

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <chrono>

// How long the event loop of the window thread went without coming round,
// from a timer that asks to run every 5 ms: the longest gap is the longest a
// click would have waited for an answer. Only time the test itself spends in
// the event loop (QTRY_…, qWait) counts for anything.
class EventLoopGaps {
public:
    EventLoopGaps() {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.callOnTimeout([this] { tick(); });
        clock_.start();
        timer_.start(std::chrono::milliseconds(5));
    }

    // Up to now: a loop that has not come round since counts too.
    std::chrono::milliseconds longest() {
        tick();
        return std::chrono::milliseconds(longest_);
    }
    int ticks() const { return ticks_; }

private:
    void tick() {
        const qint64 now = clock_.elapsed();
        longest_ = std::max(longest_, now - last_);
        last_ = now;
        ++ticks_;
    }

    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
    qint64 longest_ = 0;
    int ticks_ = 0;
};
