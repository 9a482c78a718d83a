#pragma once

class DeviceLink;
class LinkTraffic;

// The one link of the window tool and what its traffic shows. The main window
// owns both and lends them out here for its lifetime, so that the other
// windows reach the handset without knowing the main window.
namespace windowlink {

DeviceLink& link();
LinkTraffic& traffic();
void lend(DeviceLink& link, LinkTraffic& traffic);
// Only the link lent is taken back: a main window going after its successor
// came leaves the successor's link in place.
void takeBack(const DeviceLink& link);

} // namespace windowlink
