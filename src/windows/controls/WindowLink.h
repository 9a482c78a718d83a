#pragma once

class DeviceLink;

// The one link of the window tool. The main window owns it and lends it out
// here for its lifetime, so that the other windows reach the handset
// without knowing the main window.
namespace windowlink {

DeviceLink& link();
void lend(DeviceLink& link);
// Only the link lent is taken back: a main window going after its successor
// came leaves the successor's link in place.
void takeBack(const DeviceLink& link);

} // namespace windowlink
