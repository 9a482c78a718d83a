#pragma once

#include <deque>
#include <utility>

// What a link tells others waits until the actions at hand are all carried
// out: a reaction may send again or open a message box, whose event loop may
// bring the next reply. Each item is told once, in the order it came; asked
// to tell while it tells, it leaves the rest to the telling under way.
template <typename Item> class ToldAfter {
public:
    void add(Item item) { items_.push_back(std::move(item)); }

    template <typename Tell> void tellAll(Tell tell) {
        if (std::exchange(telling_, true))
            return;
        while (!items_.empty()) {
            Item next = std::move(items_.front());
            items_.pop_front();
            tell(next);
        }
        telling_ = false;
    }

private:
    std::deque<Item> items_;
    bool telling_ = false;
};
