#pragma once

class DeviceLink;
class Start;

// Brings the tool up the way the login does and takes it down again, so that
// each test function starts from a fresh application state.
namespace session {

Start* startMainWindow(bool manufacturerMode);

// The main window's link; the main window must be open.
DeviceLink& link();

// Closes every window (the trace switched off first), once the port has let
// out what was still queued, deletes them and resets the shared state.
void endAll();

} // namespace session
