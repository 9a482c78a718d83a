#pragma once

#include <functional>

class DeviceLink;
class LinkTraffic;
class WindowExchanges;
class Start;
struct LinkSettingsType;

// Brings the tool up the way the login does and takes it down again, so that
// each test function starts from a fresh application state.
namespace session {

Start* startMainWindow(bool manufacturerMode);

// The main window's link and what shows its traffic; the main window must
// be open.
DeviceLink& link();
LinkTraffic& traffic();
WindowExchanges& exchanges();
// Changes the link's settings as the port dialog does.
void changeLinkSettings(const std::function<void(LinkSettingsType&)>& change);

// Closes every window (the trace switched off first), once the port has let
// out what was still queued, deletes them and resets the shared state.
void endAll();

} // namespace session
