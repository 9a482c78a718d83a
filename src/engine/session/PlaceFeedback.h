#pragma once

#include "engine/link/LinkFeedback.h"
#include "engine/session/Telling.h"

// The link's feedback in a run of the line: every message is told with the
// port it came from; no beep and no wait of its own. The outcome of an
// exchange (a time-out among them) is reported by the session, which knows
// the command; the line never waits in a nested loop.
class PlaceFeedback final : public LinkFeedback {
public:
    PlaceFeedback(session::Telling& telling, QString place)
        : telling_(telling), place_(std::move(place)) {}

    void show(const QString& text, const QString& title) override {
        telling_.tell({place_, title, text});
    }
    void beep() override {}
    void replyTimedOut() override {}

    // A message of the run's own, for the same port.
    void report(const QString& text) { telling_.tell({place_, {}, text}); }

private:
    session::Telling& telling_;
    QString place_;
};
