#pragma once

// A wait for a reply keeps the windows alive by running their events in a
// nested loop, so the user can do anything meanwhile, closing windows
// included. While a wait runs, no window of the tool is destroyed: a close
// asked for is held (the window hides at once) and carried out as asked once
// the routine that waited has returned to the event loop. A wait cursor shows
// that the tool is busy.
namespace waits {

class Scope {
public:
    Scope();
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
};

// True while a Scope is alive anywhere: a second wait must not start inside
// the first.
bool inProgress();

} // namespace waits
