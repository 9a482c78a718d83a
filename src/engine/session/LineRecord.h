#pragma once

#include "engine/record/ProductionRecord.h"
#include "engine/session/HandsetSession.h"
#include "engine/session/Invocation.h"

#include <cstdio>
#include <memory>

// The production record of a run on the line, opened once before any port is
// touched: where the sessions' rows go, with the default file standing in for
// a record that fails, and the numbers --identity next takes.
class LineRecord {
public:
    LineRecord(const session::Invocation& invocation, std::FILE* err)
        : invocation_(invocation), err_(err) {}

    // Empty when the record is ready (or none is kept), else why not.
    QString open();
    // Empty when --identity next can take numbers, else why not.
    QString numbersRefusal() const;
    // Where the row went, and why not where it belongs.
    HandsetSession::Keeping keep(const record::Row& row) const;
    // Null when no record is kept.
    record::ProductionRecord* get() const { return record_.get(); }

private:
    bool isDefaultFile(const QString& defaultPath) const;
    // The row printed on standard error, since no record took it.
    HandsetSession::Keeping lost(const record::Row& row, const QString& problem) const;

    const session::Invocation& invocation_;
    std::FILE* err_;
    std::unique_ptr<record::ProductionRecord> record_;
};
