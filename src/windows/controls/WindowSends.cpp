/*
 * Lends one journal the way WindowLink lends the link, and wraps a link send so the journal learns
 * the intent before the frame is written.
 */
#include "windows/controls/WindowSends.h"

namespace windowsends {
namespace {

Journal* lent = nullptr;

} // namespace

void lend(Journal& journal) {
    lent = &journal;
}

void takeBack(const Journal& journal) {
    if (lent == &journal)
        lent = nullptr;
}

bool send(const operations::SendIntent& intent, const std::function<bool()>& send) {
    if (lent)
        lent->expect(intent);
    const bool handedToPort = send();
    // A send that handed nothing to the port clears the intent again, so no row is made for it.
    if (!handedToPort && lent)
        lent->expect(std::nullopt);
    return handedToPort;
}

} // namespace windowsends
