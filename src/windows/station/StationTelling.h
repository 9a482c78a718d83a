#pragma once

#include "engine/session/Telling.h"

#include <functional>

// The station's messages: each is handed to the window (`shown` is called on
// the station's thread) and written to standard error for the journal. A row
// that no record took goes there whole, as a CSV line to keep.
class StationTelling final : public session::Telling {
public:
    explicit StationTelling(std::function<void(const session::Said&)> shown)
        : shown_(std::move(shown)) {}

    void tell(const session::Said& said) override;
    void rowLost(const record::Row& row, const QString& problem) override;

    // "Port 3: text" on one line, control characters named.
    static QString lineOf(const session::Said& said);

private:
    std::function<void(const session::Said&)> shown_;
};
