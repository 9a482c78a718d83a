#pragma once

#include "engine/record/ProductionRecord.h"
#include "engine/record/RecordSql.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

class QSqlDatabase;
class QSqlQuery;

// The production table in SQL: a row added, rows and runs read, in any
// layout version this program knows. Only the record's own sources include
// this.
namespace record::detail {

// A row whose id is stored already is skipped, not an error: on PostgreSQL an
// error would spoil the rest of the transaction. Both databases take the same
// ON CONFLICT clause.
SqlResult insert(const QSqlDatabase& db, const Row& row, int& added);

// The columns of a row as `version` keeps them, in rowOf's order; what an
// older layout lacks reads as nothing.
QString rowColumns(int version);
// The row whose columns, in rowColumns' order, start at `first`.
Row rowOf(const QSqlQuery& query, int first = 0);
// Hears each run of a page as it is read, and whether to go on.
using RunSink = std::function<bool(const Row& row)>;

// Where a page ended: its runs and the last one's key.
struct PageEnd {
    int runs = 0;
    std::optional<RunKey> last;
};

// At most `limit` runs that `filter` lets through after `after`, each handed
// to `sink` as it is read, none held; see ProductionRecord::runsAfter().
SqlResult selectRunsPage(const QSqlDatabase& db, int version, const RowFilter& filter,
                         const std::optional<RunKey>& after, int limit, const RunSink& sink,
                         PageEnd& end);
// The run that last gave `identity` to a handset; see
// ProductionRecord::whereGiven().
SqlResult selectGiven(const QSqlDatabase& db, int version, const QString& identity,
                      std::optional<Row>& run);

} // namespace record::detail
