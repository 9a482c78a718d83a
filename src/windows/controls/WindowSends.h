#pragma once

#include "engine/operations/SendRun.h"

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

// While it lives, its intent stands for the next frame the link writes:
// made around a call of a send routine. A send refused before its frame
// went out leaves no row.
class Sending {
public:
    explicit Sending(const operations::SendIntent& intent);
    ~Sending();
    Sending(const Sending&) = delete;
    Sending& operator=(const Sending&) = delete;
};

} // namespace windowsends
