#pragma once

#include "engine/record/Row.h"

#include <QString>

namespace session {

// A message of a run to its operator, as a value; each program renders it
// its own way.
struct Said {
    // The port it is about ("Port 3 (/dev/ttyUSB2)") when a run talks to
    // several; empty otherwise.
    QString place;
    // What it is about (the title of a link's message); empty for the run's
    // own.
    QString title;
    // May span lines, and may carry a handset's bytes: the renderer names
    // control characters.
    QString text;
};

// Where a run's messages go: krn-pp writes them on standard error, the
// station window lists them.
class Telling {
public:
    virtual ~Telling() = default;

    virtual void tell(const Said& said) = 0;
    // A row that no record took, kept nowhere else: the operator is given it
    // whole, with why.
    virtual void rowLost(const record::Row& row, const QString& problem) = 0;

    void say(const QString& text) { tell(Said{{}, {}, text}); }
};

} // namespace session
