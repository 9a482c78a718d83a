#pragma once

#include "engine/link/LinkTexts.h"

#include <QString>

#include <functional>

// How the link reaches the user, and how its waits fit in with the rest of
// the program. The windows show message boxes and keep themselves alive
// during a wait; the command line writes to standard error and reports the
// outcome of each exchange itself.
class LinkFeedback {
public:
    virtual ~LinkFeedback() = default;

    // `title` empty means the application title. A CR in `text` breaks the
    // line.
    virtual void show(const QString& text, const QString& title = QString()) = 0;
    virtual void beep() = 0;

    // The reply timer ran out.
    virtual void replyTimedOut() { show(linktexts::timeOut(), linktexts::transferTitle()); }
    // The device went away while an exchange was under way.
    virtual void deviceLost(const QString& text) { show(text, linktexts::transferTitle()); }

    // A wait for a reply, from its start to its end. `cancel` gives the wait
    // up at once, without a message.
    virtual void waitStarted(std::function<void()> cancel) = 0;
    virtual void waitEnded() = 0;
};
