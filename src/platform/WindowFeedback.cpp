/*
 * Shows boxes and beeps through messages. Each wait pushes a waits::Scope and its end pops the
 * newest one, so nested waits end in reverse order. waitInProgress asks waits::inProgress, so a
 * Scope made elsewhere counts too.
 */
#include "platform/WindowFeedback.h"

#include "platform/Messages.h"

void WindowFeedback::show(const QString& text, const QString& title) {
    messages::show(text, title);
}

void WindowFeedback::beep() {
    messages::beep();
}

void WindowFeedback::waitStarted() {
    waits_.push_back(std::make_unique<waits::Scope>());
}

void WindowFeedback::waitEnded() {
    waits_.pop_back();
}

bool WindowFeedback::waitInProgress() const {
    return waits::inProgress();
}
