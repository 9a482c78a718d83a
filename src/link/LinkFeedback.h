#pragma once

#include <QString>

// How the link reaches the user, and how its waits fit in with the rest of
// the program. The windows show message boxes and keep themselves alive
// during a wait; the command line writes to standard error.
class LinkFeedback {
public:
    virtual ~LinkFeedback() = default;

    // `title` empty means the application title. A CR in `text` breaks the
    // line.
    virtual void show(const QString& text, const QString& title = QString()) = 0;
    virtual void beep() = 0;

    // A wait for a reply, from its start to its end.
    virtual void waitStarted() = 0;
    virtual void waitEnded() = 0;
    // True while any wait is on: a second must not start inside the first.
    virtual bool waitInProgress() const = 0;
};
