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
// The row whose columns, in rowColumns' order, `columns` gives: its
// text(i) and number(i) read the i-th one, whatever reads them (QSqlQuery,
// or a database's own interface for many rows).
template <typename Columns> Row rowFrom(const Columns& columns) {
    Row row;
    row.id = columns.text(0);
    row.time = timeFromText(columns.text(1));
    row.host = columns.text(2);
    row.user = columns.text(3);
    row.program = columns.text(4);
    row.command = columns.text(5);
    row.port = int(columns.number(6));
    row.device = columns.text(7);
    row.adapterSerial = columns.text(8);
    row.identityBefore = columns.text(9);
    row.identityAfter = columns.text(10);
    row.file = columns.text(11);
    row.fileSha256 = columns.text(12);
    row.recordSent = columns.text(13);
    row.outcome = columns.text(14);
    row.status = int(columns.number(15));
    row.durationMs = columns.number(16);
    row.begunId = columns.text(17);
    row.begun = columns.number(18) != 0;
    return row;
}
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
