#pragma once

class Start;

// Brings the tool up the way the login does and takes it down again, so that
// each test function starts from a fresh application state.
namespace session {

Start* startMainWindow(bool manufacturerMode);

// Closes every window (the trace switched off first), deletes them and
// resets the shared state.
void endAll();

} // namespace session
