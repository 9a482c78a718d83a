#pragma once

#include "engine/link/LinkFeedback.h"
#include "windows/controls/Waits.h"

#include <functional>
#include <memory>
#include <vector>

// The link's feedback in the windows: message boxes and the beep through the
// message service; the windows' waits for a reply through their common wait
// mechanism.
class WindowFeedback final : public LinkFeedback {
public:
    void show(const QString& text, const QString& title) override;
    void beep() override;
    // A wait for a reply, from its start to its end. `cancel` gives the wait
    // up at once, without a message.
    void waitStarted(std::function<void()> cancel);
    void waitEnded();

private:
    std::vector<std::unique_ptr<waits::Scope>> waits_;
};
