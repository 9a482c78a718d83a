/*
 * Message boxes and the beep go to the message service. The windows' waits are kept as a stack of
 * wait scopes, so the latest wait started is the first one ended.
 */
#include "windows/controls/WindowFeedback.h"

#include "windows/controls/Messages.h"

void WindowFeedback::show(const QString& text, const QString& title) {
    messages::show(text, title);
}

void WindowFeedback::beep() {
    messages::beep();
}

void WindowFeedback::waitStarted(std::function<void()> cancel) {
    waits_.push_back(std::make_unique<waits::Scope>(std::move(cancel)));
}

void WindowFeedback::waitEnded() {
    waits_.pop_back();
}
