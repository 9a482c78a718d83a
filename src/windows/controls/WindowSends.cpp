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

Sending::Sending(const operations::SendIntent& intent) {
    if (lent)
        lent->expect(intent);
}

Sending::~Sending() {
    if (lent)
        lent->expect(std::nullopt);
}

} // namespace windowsends
