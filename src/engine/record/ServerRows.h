#pragma once

#include "engine/record/ProductionRecord.h"
#include "engine/record/RecordQueries.h"
#include "engine/record/RecordRows.h"
#include "engine/record/RecordSql.h"

class QSqlDatabase;

// Rows of a server read through libpq itself, on the connection Qt's
// driver opened: the driver prepares every statement in a round trip of its
// own and makes each value a QVariant, which for a year's rows costs as much
// as the server's own work. One statement with its values goes out, and
// the rows come back one by one (libpq's single-row mode), none held. The
// functions are those of the libpq the driver has loaded, looked up once,
// so the tools link no libpq of their own. Only the record's own sources
// include this.
namespace record::detail {

// Whether rows of `db` can be read this way: a server, with libpq's
// functions found.
bool readsServerNatively(const QSqlDatabase& db);

// As selectRunsPage(), given the statement (its columns those of
// Columns::runColumns) and its values.
SqlResult selectRunsFromServer(const QSqlDatabase& db, const QString& statement,
                               const Params& params, const RunSink& sink, PageEnd& end);

} // namespace record::detail
