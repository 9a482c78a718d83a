/*
 * Keeps the main window's link, traffic and exchanges as plain pointers from lend until takeBack.
 * Each accessor asserts that something is lent before it hands it out.
 */
#include "windows/controls/WindowLink.h"

#include <QtGlobal>

namespace windowlink {
namespace {

DeviceLink* lent = nullptr;
LinkTraffic* lentTraffic = nullptr;
WindowExchanges* lentExchanges = nullptr;

} // namespace

DeviceLink& link() {
    Q_ASSERT(lent);
    return *lent;
}

LinkTraffic& traffic() {
    Q_ASSERT(lentTraffic);
    return *lentTraffic;
}

WindowExchanges& exchanges() {
    Q_ASSERT(lentExchanges);
    return *lentExchanges;
}

void lend(DeviceLink& link, LinkTraffic& traffic, WindowExchanges& exchanges) {
    lent = &link;
    lentTraffic = &traffic;
    lentExchanges = &exchanges;
}

void takeBack(const DeviceLink& link) {
    // Compared by address, so an older main window's takeBack cannot clear what a newer one has
    // lent.
    if (lent != &link)
        return;
    lent = nullptr;
    lentTraffic = nullptr;
    lentExchanges = nullptr;
}

} // namespace windowlink
