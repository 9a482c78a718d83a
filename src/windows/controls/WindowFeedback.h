#pragma once

#include "engine/link/LinkFeedback.h"
#include "windows/controls/Waits.h"

#include <memory>
#include <vector>

// The link's feedback in the windows: message boxes and the beep through the
// message service, waits through the windows' common wait mechanism.
class WindowFeedback final : public LinkFeedback {
public:
    void show(const QString& text, const QString& title) override;
    void beep() override;
    void waitStarted(std::function<void()> cancel) override;
    void waitEnded() override;

private:
    std::vector<std::unique_ptr<waits::Scope>> waits_;
};
