#include "windows/controls/WindowLink.h"

#include <QtGlobal>

namespace windowlink {
namespace {

DeviceLink* lent = nullptr;

} // namespace

DeviceLink& link() {
    Q_ASSERT(lent);
    return *lent;
}

void lend(DeviceLink& link) {
    lent = &link;
}

void takeBack(const DeviceLink& link) {
    if (lent == &link)
        lent = nullptr;
}

} // namespace windowlink
