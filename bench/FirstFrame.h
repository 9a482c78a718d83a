#pragma once

// The moment a window is first seen: its first expose, once the frame it
// asked for is painted and handed to the platform. The start-up benchmark's
// children print it on stdout as "<name> <CLOCK_MONOTONIC nanoseconds>", a
// clock all processes of the machine share, so the parent can count from
// the moment it started them. Depends on Qt Gui only: the empty-window floor
// includes it without the tool's libraries.

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QWindow>

#include <cstdio>
#include <ctime>
#include <functional>
#include <utility>

namespace bench {

inline long long monotonicNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec;
}

// Watches every window of the application for the first expose of the one
// `isWatched` picks, lets the window paint that frame, prints the time and
// then calls `afterwards`.
class FirstFrame final : public QObject {
public:
    FirstFrame(const char* name, std::function<bool(QWindow*)> isWatched,
               std::function<void()> afterwards)
        : name_(name), isWatched_(std::move(isWatched)), afterwards_(std::move(afterwards)) {
        QCoreApplication::instance()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Expose)
            return false;
        auto* window = qobject_cast<QWindow*>(watched);
        if (!window || !window->isExposed() || !isWatched_(window))
            return false;
        QCoreApplication::instance()->removeEventFilter(this);
        // The widget paints and flushes its frame while it handles the expose.
        QCoreApplication::sendEvent(watched, event);
        std::printf("%s %lld\n", name_, monotonicNanoseconds());
        std::fflush(stdout);
        afterwards_();
        return true;
    }

private:
    const char* name_;
    std::function<bool(QWindow*)> isWatched_;
    std::function<void()> afterwards_;
};

} // namespace bench
