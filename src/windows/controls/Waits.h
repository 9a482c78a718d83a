#pragma once

#include <functional>

// A wait for a reply keeps the windows alive by running their events in a
// nested loop, so the user can do anything meanwhile, closing windows
// included. A close asked for during a wait gives the wait up at once; as no
// window of the tool may be destroyed under the routine that waited, the
// close is carried out, as asked, as soon as that routine has returned to
// the event loop. A wait cursor shows that the tool is busy.
namespace waits {

class Scope {
public:
    // `cancel` ends the wait at once, without a message.
    explicit Scope(std::function<void()> cancel);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
};

// True while a Scope is alive anywhere: a second wait must not start inside
// the first.
bool inProgress();

} // namespace waits
