#pragma once

#include "engine/link/LinkTexts.h"

#include <QString>

// How the link reaches the user: the windows show message boxes, the line's
// runs tell each message with its port and report the outcome of each
// exchange themselves.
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
};
