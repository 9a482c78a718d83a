#pragma once

#include "engine/link/LinkFeedback.h"

#include <cstdio>

// The link's feedback on the command line: every message a line (or a few) on
// standard error, "krn-pp: label title: text" (the label names the port when
// one call talks to several); no beep. The outcome of an exchange
// (a time-out among them) is reported by the session, which knows the
// command; the command line never waits in a nested loop.
// A message of krn-pp's own that is no link feedback, "krn-pp: text", the
// text as it stands (UTF-8).
void tellUser(std::FILE* stream, const QString& text);

class ConsoleFeedback final : public LinkFeedback {
public:
    explicit ConsoleFeedback(std::FILE* stream = stderr, QString label = QString())
        : stream_(stream), label_(std::move(label)) {}

    void show(const QString& text, const QString& title) override;
    void beep() override {}
    void replyTimedOut() override {}
    void waitStarted(std::function<void()>) override {}
    void waitEnded() override {}

    // Writes a message of krn-pp's own the same way.
    void report(const QString& text) { show(text, QString()); }

private:
    std::FILE* stream_;
    QString label_;
};
