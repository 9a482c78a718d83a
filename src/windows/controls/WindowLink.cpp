#include "windows/controls/WindowLink.h"

#include <QtGlobal>

namespace windowlink {
namespace {

DeviceLink* lent = nullptr;
LinkTraffic* lentTraffic = nullptr;

} // namespace

DeviceLink& link() {
    Q_ASSERT(lent);
    return *lent;
}

LinkTraffic& traffic() {
    Q_ASSERT(lentTraffic);
    return *lentTraffic;
}

void lend(DeviceLink& link, LinkTraffic& traffic) {
    lent = &link;
    lentTraffic = &traffic;
}

void takeBack(const DeviceLink& link) {
    if (lent != &link)
        return;
    lent = nullptr;
    lentTraffic = nullptr;
}

} // namespace windowlink
