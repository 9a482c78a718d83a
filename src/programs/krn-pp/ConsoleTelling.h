#pragma once

#include "engine/session/Telling.h"

#include <cstdio>

// krn-pp's messages on standard error: each a line (or a few), "krn-pp:
// place: title: text", control characters named; no beep.
class ConsoleTelling final : public session::Telling {
public:
    explicit ConsoleTelling(std::FILE* stream = stderr) : stream_(stream) {}

    void tell(const session::Said& said) override;
    // The problem, then the row as a CSV line to keep.
    void rowLost(const record::Row& row, const QString& problem) override;

private:
    std::FILE* stream_;
};

// A message of krn-pp's own, "krn-pp: text".
void tellUser(std::FILE* stream, const QString& text);
