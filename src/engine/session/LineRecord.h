#pragma once

#include "engine/record/ProductionRecord.h"
#include "engine/session/HandsetSession.h"
#include "engine/session/Invocation.h"
#include "engine/session/Telling.h"

#include <QSet>

#include <memory>

namespace session {

// Empty when --identity next can take numbers of `option` from `record`,
// else why not: a range that is not set or is used up.
QString numbersRefusal(const record::ProductionRecord& record, QChar option);
// Whether `location` is the default file; a server never is.
bool isDefaultFile(const record::Location& location);

} // namespace session

// The production record of a run on the line, opened once before any port is
// touched: where the sessions' rows go, with the default file standing in for
// a record that fails, and the numbers --identity next takes.
class LineRecord {
public:
    LineRecord(const session::Invocation& invocation, session::Telling& telling)
        : invocation_(invocation), telling_(telling) {}

    // Empty when the record is ready (or none is kept), else why not.
    QString open();
    // Empty when --identity next can take numbers, else why not.
    QString numbersRefusal() const;
    // Where the row went, and why not where it belongs.
    HandsetSession::Keeping keep(const record::Row& row);
    // A completion whose begun row went to the default file goes there too,
    // so that no record holds a run's end without its beginning.
    bool followsItsBegunRow(const record::Row& row) const;
    // Null when no record is kept.
    record::ProductionRecord* get() const { return record_.get(); }

private:
    // Empty when the default file took the row, else why not.
    QString keepInDefaultFile(const record::Row& row, const QString& defaultPath);
    // No record took the row: it is told as lost, but for a
    // begun row, whose handset is not touched.
    HandsetSession::Keeping lost(const record::Row& row, const QString& problem) const;

    const session::Invocation& invocation_;
    session::Telling& telling_;
    std::unique_ptr<record::ProductionRecord> record_;
    // The begun rows that went to the default file, by id.
    QSet<QString> begunInDefaultFile_;
};
