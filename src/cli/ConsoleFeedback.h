#pragma once

#include "link/LinkFeedback.h"

#include <cstdio>

// The link's feedback on the command line: every message one line (or a few)
// on standard error, "title: text"; no beep, and nothing else runs during a
// wait that could start a second one.
class ConsoleFeedback final : public LinkFeedback {
public:
    explicit ConsoleFeedback(std::FILE* stream = stderr) : stream_(stream) {}

    void show(const QString& text, const QString& title) override;
    void beep() override {}
    void waitStarted() override { ++waits_; }
    void waitEnded() override { --waits_; }
    bool waitInProgress() const override { return waits_ > 0; }

    // Writes a message of krn-pp's own the same way.
    void report(const QString& text) { show(text, QString()); }

private:
    std::FILE* stream_;
    int waits_ = 0;
};
