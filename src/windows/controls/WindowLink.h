#pragma once

class DeviceLink;
class LinkTraffic;
class WindowExchanges;

// The one link of the window tool, what its traffic shows and the windows'
// side of it. The main window owns them and lends them out here for its lifetime, so that the other
// windows reach the handset without knowing the main window.
namespace windowlink {

DeviceLink& link();
LinkTraffic& traffic();
// The windows' side of the link: status lines, refusals, waits.
WindowExchanges& exchanges();
void lend(DeviceLink& link, LinkTraffic& traffic, WindowExchanges& exchanges);
// Only the link lent is taken back: a main window going after its successor
// came leaves the successor's link in place.
void takeBack(const DeviceLink& link);

} // namespace windowlink
