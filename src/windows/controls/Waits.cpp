#include "windows/controls/Waits.h"

#include "windows/controls/Forms.h"

#include <QApplication>
#include <QCloseEvent>
#include <QList>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <chrono>
#include <map>

using namespace std::chrono_literals;

namespace waits {
namespace {

// Holds close requests for the tool's windows while a wait runs and carries
// them out afterwards, in the order they were asked for.
class CloseHolder : public QObject {
public:
    static CloseHolder& instance() {
        static auto* holder = new CloseHolder;
        return *holder;
    }

    int depth = 0;
    // How to give up each wait that runs now.
    std::map<const Scope*, std::function<void()>> cancels;

    void waitEnded() {
        if (depth == 0 && !held_.isEmpty())
            scheduleHeldCloses(0ms);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Close || depth == 0)
            return false;
        auto* window = qobject_cast<QWidget*>(watched);
        if (!window || !forms::isRegistered(window))
            return false;
        // Not hidden meanwhile: the wait ends at once, and a window closed
        // while hidden would not count as the last one, leaving the tool
        // running without a window.
        event->ignore();
        if (!held_.contains(window))
            held_.append(window);
        giveUpWaits();
        return true;
    }

private:
    CloseHolder() { qApp->installEventFilter(this); }

    // A wait ends by returning, so each is given up only once.
    void giveUpWaits() {
        const auto pending = std::exchange(cancels, {});
        for (const auto& [scope, cancel] : pending)
            cancel();
    }

    void scheduleHeldCloses(std::chrono::milliseconds delay) {
        QTimer::singleShot(delay, this, &CloseHolder::closeHeldWindows);
    }

    // Only from the application's own event loop: a message box's loop may
    // still have the routine that waited on its stack.
    static bool backInTheEventLoop() { return QThread::currentThread()->loopLevel() <= 1; }

    void closeHeldWindows() {
        if (depth > 0)
            return;
        if (!backInTheEventLoop()) {
            scheduleHeldCloses(50ms);
            return;
        }
        const QList<QPointer<QWidget>> windows = std::exchange(held_, {});
        for (const QPointer<QWidget>& window : windows) {
            // A window may refuse now (its unload decides); it comes back.
            if (window && !window->close())
                window->show();
        }
    }

    QList<QPointer<QWidget>> held_;
};

} // namespace

Scope::Scope(std::function<void()> cancel) {
    CloseHolder& holder = CloseHolder::instance();
    holder.cancels.emplace(this, std::move(cancel));
    if (holder.depth++ == 0)
        QApplication::setOverrideCursor(Qt::WaitCursor);
}

Scope::~Scope() {
    CloseHolder& holder = CloseHolder::instance();
    holder.cancels.erase(this);
    if (--holder.depth == 0) {
        QApplication::restoreOverrideCursor();
        holder.waitEnded();
    }
}

bool inProgress() {
    return CloseHolder::instance().depth > 0;
}

} // namespace waits
