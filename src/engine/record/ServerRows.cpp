#include "engine/record/ServerRows.h"

#include "engine/record/LoadedLibrary.h"

#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QVariant>

#include <optional>
#include <vector>

namespace record::detail {
namespace {

struct pg_conn;
struct pg_result;

// libpq's result states and error fields the rows need.
constexpr int kTuplesOk = 2;
constexpr int kSingleTuple = 9;
constexpr int kSqlState = 'C';
constexpr int kPrimaryMessage = 'M';

struct Libpq {
    int (*sendQueryParams)(pg_conn*, const char*, int, const unsigned int*, const char* const*,
                           const int*, const int*, int);
    int (*setSingleRowMode)(pg_conn*);
    pg_result* (*getResult)(pg_conn*);
    int (*resultStatus)(const pg_result*);
    int (*tuples)(const pg_result*);
    char* (*value)(const pg_result*, int, int);
    int (*length)(const pg_result*, int, int);
    char* (*errorField)(const pg_result*, int);
    char* (*errorMessage)(const pg_conn*);
    void (*clear)(pg_result*);
};

// Null when no libpq is loaded or it lacks a function.
const Libpq* libpq() {
    static const std::optional<Libpq> found = []() -> std::optional<Libpq> {
        const LoadedLibrary library("libpq.so.5");
        Libpq api{};
        if (!library.find("PQsendQueryParams", api.sendQueryParams) ||
            !library.find("PQsetSingleRowMode", api.setSingleRowMode) ||
            !library.find("PQgetResult", api.getResult) ||
            !library.find("PQresultStatus", api.resultStatus) ||
            !library.find("PQntuples", api.tuples) || !library.find("PQgetvalue", api.value) ||
            !library.find("PQgetlength", api.length) ||
            !library.find("PQresultErrorField", api.errorField) ||
            !library.find("PQerrorMessage", api.errorMessage) ||
            !library.find("PQclear", api.clear))
            return std::nullopt;
        return api;
    }();
    return found ? &*found : nullptr;
}

pg_conn* connectionOf(const QSqlDatabase& db) {
    const QSqlDriver* driver = db.driver();
    const QVariant handle = driver ? driver->handle() : QVariant();
    // QPSQL's handle holds the PGconn*.
    if (!handle.isValid() || driver->dbmsType() != QSqlDriver::PostgreSQL)
        return nullptr;
    return *static_cast<pg_conn* const*>(handle.constData());
}

// The server's words and SQLSTATE, as the driver would give them, so the
// record's reasons read it alike.
QSqlError errorOf(const Libpq& api, pg_conn* connection, const pg_result* result) {
    const char* said = result ? api.errorField(result, kPrimaryMessage) : nullptr;
    const char* state = result ? api.errorField(result, kSqlState) : nullptr;
    return QSqlError(QString(),
                     QString::fromUtf8(said ? said : api.errorMessage(connection)).trimmed(),
                     QSqlError::StatementError, QString::fromLatin1(state ? state : ""));
}

// The statement with libpq's $1, $2 … for the record's :v1, :v2 …
QByteArray numbered(const QString& statement) {
    static const QRegularExpression placeholder(QStringLiteral(":v([0-9]+)"));
    return QString(statement).replace(placeholder, QStringLiteral("$\\1")).toUtf8();
}

// One row of a result in single-row mode, as rowFrom() reads it.
struct ResultColumns {
    const Libpq& api;
    const pg_result* result;

    QString text(int column) const {
        return QString::fromUtf8(api.value(result, 0, column), api.length(result, 0, column));
    }
    qint64 number(int column) const {
        return QByteArray(api.value(result, 0, column), api.length(result, 0, column)).toLongLong();
    }
};

// Takes the results of the statement sent until there is none, handing each
// row to `sink` until it has had enough: libpq takes no new statement
// before the last result is fetched.
SqlResult readRows(const Libpq& api, pg_conn* connection, const RunSink& sink, PageEnd& end) {
    SqlResult error;
    bool wanted = true;
    while (pg_result* result = api.getResult(connection)) {
        const int status = api.resultStatus(result);
        if (status == kSingleTuple && wanted && !error) {
            const ResultColumns columns{api, result};
            const Row row = rowFrom(columns);
            ++end.runs;
            end.last = RunKey{columns.text(1), row.id};
            wanted = sink(row);
        } else if (status != kSingleTuple && status != kTuplesOk && !error) {
            error = errorOf(api, connection, result);
        }
        api.clear(result);
    }
    return error;
}

} // namespace

bool readsServerNatively(const QSqlDatabase& db) {
    return !isSqlite(db) && libpq() && connectionOf(db);
}

SqlResult selectRunsFromServer(const QSqlDatabase& db, const QString& statement,
                               const Params& params, const RunSink& sink, PageEnd& end) {
    const Libpq& api = *libpq();
    pg_conn* connection = connectionOf(db);
    std::vector<QByteArray> texts;
    texts.reserve(std::size_t(params.values().size()));
    for (const QVariant& value : params.values())
        texts.push_back(value.toString().toUtf8());
    std::vector<const char*> values;
    for (const QByteArray& text : texts)
        values.push_back(text.constData());
    if (!api.sendQueryParams(connection, numbered(statement).constData(), int(values.size()),
                             nullptr, values.data(), nullptr, nullptr, 0))
        return errorOf(api, connection, nullptr);
    api.setSingleRowMode(connection);
    return readRows(api, connection, sink, end);
}

} // namespace record::detail
