#pragma once

#include "engine/operations/SendRun.h"

#include <functional>
#include <optional>

// The windows say what a send is for as they hand its frame to the link: the
// main window's production record builds the send's rows from that, as
// krn-pp builds its own, and never from the bytes. The record is lent here
// as the link is (WindowLink).
namespace windowsends {

class Journal {
public:
    virtual ~Journal() = default;
    // `intent` stands for the next frame the link writes; nothing: for none.
    virtual void expect(std::optional<operations::SendIntent> intent) = 0;
};

void lend(Journal& journal);
// Only the journal lent is taken back.
void takeBack(const Journal& journal);

// Runs `send`, a send routine of the link, with `intent` standing for the
// frame it hands to the port, and returns what `send` returns. The intent
// holds until that frame is told, which may be after `send` has returned: a
// frame written while the link still tells of the last exchange (a window
// reacting to its end, a box open on its event loop) is told after that. A
// send that hands nothing to the port leaves no row.
bool send(const operations::SendIntent& intent, const std::function<bool()>& send);

} // namespace windowsends
