#pragma once

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <chrono>

// How long a zero-timer waits before the event loop runs it: what a click
// would wait for. A window thread held by a blocking call shows it at once.
inline std::chrono::milliseconds eventLoopLatency() {
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    QTimer::singleShot(0, &loop, &QEventLoop::quit);
    loop.exec();
    return std::chrono::milliseconds(clock.elapsed());
}

// The longest of such waits over `span`, looked at every 20 ms.
inline std::chrono::milliseconds longestEventLoopLatency(std::chrono::milliseconds span) {
    QElapsedTimer clock;
    clock.start();
    std::chrono::milliseconds longest{0};
    while (clock.elapsed() < span.count()) {
        longest = std::max(longest, eventLoopLatency());
        QEventLoop pause;
        QTimer::singleShot(20, &pause, &QEventLoop::quit);
        pause.exec();
    }
    return longest;
}
