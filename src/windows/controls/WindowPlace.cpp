/*
 * Keeps a window inside its screen's available area. A one-shot event filter waits for the
 * window's first Show, then, after a delay, works out each axis separately with intoRange and
 * moves the frame only where it reaches past an edge.
 */
#include "windows/controls/WindowPlace.h"

#include <QEvent>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <chrono>

namespace windowplace {
namespace {

using namespace std::chrono_literals;

// The window manager places a window after it is mapped; its frame is known
// only then.
constexpr auto kPlacedAfter = 150ms;

// Works on one axis. Example: start 900, length 300 and an area from 0 with length 1000 give
// clamp(900, 0, 700) = 700. A length of 1200 gives areaStart.
int intoRange(int start, int length, int areaStart, int areaLength) {
    if (length >= areaLength)
        return areaStart;
    return std::clamp(start, areaStart, areaStart + areaLength - length);
}

// Uses frameGeometry, which includes the decoration. A window with no screen is left where it is.
void moveInside(QWidget* window) {
    const QScreen* screen = window->screen();
    if (!screen)
        return;
    const QRect frame = window->frameGeometry();
    const QPoint place = inside(frame, screen->availableGeometry());
    if (place != frame.topLeft())
        window->move(place);
}

// Watches for the first show only, then goes.
class FirstShow final : public QObject {
public:
    // Parented to the window, so it goes with the window even if the window is never shown.
    explicit FirstShow(QWidget* window) : QObject(window) { window->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show) {
            auto* window = static_cast<QWidget*>(watched);
            // The window is the timer's context, so the move is dropped if the window is gone
            // before the delay runs out.
            QTimer::singleShot(kPlacedAfter, window, [window] { moveInside(window); });
            // Goes after the first Show, so later shows never move the window again.
            deleteLater();
        }
        // Returns false, so the Show event still reaches the window.
        return false;
    }
};

} // namespace

QPoint inside(const QRect& frame, const QRect& area) {
    return {intoRange(frame.left(), frame.width(), area.left(), area.width()),
            intoRange(frame.top(), frame.height(), area.top(), area.height())};
}

void keepOnScreen(QWidget* window) {
    new FirstShow(window);
}

} // namespace windowplace
