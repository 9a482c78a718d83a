#pragma once

#include "engine/record/ProductionRecord.h"
#include "engine/record/RecordQueries.h"
#include "engine/record/RecordRows.h"
#include "engine/record/RecordSql.h"

class QSqlDatabase;

// Rows of a file read through SQLite's own interface, on the connection Qt's
// driver opened: a year's record is millions of rows, and stepping them
// through QSqlQuery costs as much again as SQLite's own work (every value a
// QVariant of a string SQLite first turns into UTF-16). The functions are
// those of the libsqlite3 the driver has loaded, looked up once, so the
// tools link no second copy. Only the record's own sources include this.
namespace record::detail {

// Whether rows of `db` can be read this way: a file, with SQLite's
// functions found.
bool readsNatively(const QSqlDatabase& db);

// As selectRunsPage(), given the statement (its columns those of
// Columns::runColumns) and its values.
SqlResult selectRunsNatively(const QSqlDatabase& db, const QString& statement, const Params& params,
                             const RunSink& sink, PageEnd& end);

} // namespace record::detail
