/*
 * Reads run rows through SQLite's C interface on the connection the Qt driver already opened.
 * sqlite() looks up the needed functions in the loaded libsqlite3 on its first call, keeps the
 * result and gives null if any function is missing. handleOf() takes the sqlite3* out of the
 * driver's handle. selectRunsNatively() dereferences sqlite() and uses the handle unchecked, so
 * readsNatively() must have been true first. Statement prepares and binds, steps and is finalized
 * when it goes; each row passes through rowFrom to the sink while PageEnd is updated.
 */
#include "engine/record/SqliteRows.h"

#include "engine/record/LoadedLibrary.h"

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QVariant>

#include <optional>

namespace record::detail {
namespace {

// Declared and never defined: only pointers to them pass through, so no SQLite header is included.
struct sqlite3;
struct sqlite3_stmt;

constexpr int kRow = 100;  // SQLITE_ROW
constexpr int kDone = 101; // SQLITE_DONE
constexpr int kNull = 5;   // SQLITE_NULL
// SQLITE_TRANSIENT: SQLite copies a bound text at once.
const auto kTransient = reinterpret_cast<void (*)(void*)>(-1);

// The part of SQLite's interface the rows need.
struct Sqlite {
    int (*prepare)(sqlite3*, const char*, int, sqlite3_stmt**, const char**);
    int (*parameterIndex)(sqlite3_stmt*, const char*);
    int (*bindText)(sqlite3_stmt*, int, const char*, int, void (*)(void*));
    int (*bindInt64)(sqlite3_stmt*, int, long long);
    int (*step)(sqlite3_stmt*);
    int (*columnType)(sqlite3_stmt*, int);
    const unsigned char* (*columnText)(sqlite3_stmt*, int);
    int (*columnBytes)(sqlite3_stmt*, int);
    long long (*columnInt64)(sqlite3_stmt*, int);
    int (*finalize)(sqlite3_stmt*);
    int (*extendedErrorCode)(sqlite3*);
    const char* (*errorMessage)(sqlite3*);
};

// Null when no libsqlite3 is loaded or it lacks a function.
const Sqlite* sqlite() {
    // A function-local static is initialized once, on the first call; a failed lookup stays failed
    // for the rest of the process.
    static const std::optional<Sqlite> found = []() -> std::optional<Sqlite> {
        const LoadedLibrary library("libsqlite3.so.0");
        Sqlite api{};
        // All or nothing: one missing symbol makes the whole table unusable, so a caller never
        // gets a half-filled Sqlite.
        if (!library.find("sqlite3_prepare_v2", api.prepare) ||
            !library.find("sqlite3_bind_parameter_index", api.parameterIndex) ||
            !library.find("sqlite3_bind_text", api.bindText) ||
            !library.find("sqlite3_bind_int64", api.bindInt64) ||
            !library.find("sqlite3_step", api.step) ||
            !library.find("sqlite3_column_type", api.columnType) ||
            !library.find("sqlite3_column_text", api.columnText) ||
            !library.find("sqlite3_column_bytes", api.columnBytes) ||
            !library.find("sqlite3_column_int64", api.columnInt64) ||
            !library.find("sqlite3_finalize", api.finalize) ||
            !library.find("sqlite3_extended_errcode", api.extendedErrorCode) ||
            !library.find("sqlite3_errmsg", api.errorMessage))
            return std::nullopt;
        return api;
    }();
    return found ? &*found : nullptr;
}

sqlite3* handleOf(const QSqlDatabase& db) {
    const QSqlDriver* driver = db.driver();
    const QVariant handle = driver ? driver->handle() : QVariant();
    // QSQLITE's handle holds the sqlite3*.
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    // The QVariant holds the pointer itself, so constData() points at a sqlite3* to read.
    return *static_cast<sqlite3* const*>(handle.constData());
}

// SQLite's code and words, as the driver would give them, so the record's
// reasons and retries read it alike.
QSqlError errorOf(const Sqlite& api, sqlite3* db) {
    // The extended code goes into the native-code field as decimal text.
    return QSqlError(QString(), QString::fromUtf8(api.errorMessage(db)), QSqlError::StatementError,
                     QString::number(api.extendedErrorCode(db)));
}

// A prepared statement, finalized when it goes.
class Statement {
public:
    Statement(const Sqlite& api, sqlite3* db) : api_(api), db_(db) {}
    // SQLite leaves the pointer null when prepare fails, so only a statement that was prepared
    // gets finalized, including one left early with rows unread.
    ~Statement() {
        if (statement_)
            api_.finalize(statement_);
    }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    SqlResult prepare(const QString& text, const Params& params) {
        const QByteArray utf8 = text.toUtf8();
        // The byte length is passed, so the text needs no terminating NUL. Any nonzero result is a
        // failure.
        if (api_.prepare(db_, utf8.constData(), int(utf8.size()), &statement_, nullptr) != 0)
            return errorOf(api_, db_);
        for (qsizetype i = 0; i < params.values().size(); ++i) {
            // Values are bound by name: Params::nameOf(i) gives the placeholder of the i-th value
            // and SQLite maps it to its index. An unknown name gives 0, which the bind then
            // rejects as out of range.
            const int index =
                api_.parameterIndex(statement_, Params::nameOf(i).toUtf8().constData());
            const QVariant& value = params.values().at(i);
            // Only Int and LongLong bind as integers. Every other type, doubles and dates
            // included, is bound as its toString() text.
            const bool isNumber =
                value.typeId() == QMetaType::Int || value.typeId() == QMetaType::LongLong;
            const QByteArray valueText = isNumber ? QByteArray() : value.toString().toUtf8();
            // kTransient makes SQLite copy the text at once, so valueText may go at the end of
            // this iteration.
            const int bound = isNumber ? api_.bindInt64(statement_, index, value.toLongLong())
                                       : api_.bindText(statement_, index, valueText.constData(),
                                                       int(valueText.size()), kTransient);
            if (bound != 0)
                return errorOf(api_, db_);
        }
        return std::nullopt;
    }

    // True with a row, false at the end; `error` is set on failure.
    bool next(SqlResult& error) {
        // Any result other than a row or done, for instance a busy database, ends the loop and is
        // reported.
        const int stepped = api_.step(statement_);
        if (stepped == kRow)
            return true;
        if (stepped != kDone)
            error = errorOf(api_, db_);
        return false;
    }

    QString text(int column) const {
        const auto* bytes = reinterpret_cast<const char*>(api_.columnText(statement_, column));
        // A NULL column gives a null pointer and so a null QString. columnBytes is called after
        // columnText, so the count is that of the UTF-8 form just returned.
        return bytes ? QString::fromUtf8(bytes, api_.columnBytes(statement_, column)) : QString();
    }
    qint64 number(int column) const {
        // A NULL column reads as 0.
        return api_.columnType(statement_, column) == kNull ? 0
                                                            : api_.columnInt64(statement_, column);
    }

private:
    const Sqlite& api_;
    sqlite3* db_;
    sqlite3_stmt* statement_ = nullptr;
};

} // namespace

bool readsNatively(const QSqlDatabase& db) {
    // isSqlite is checked first, so a server connection never loads libsqlite3.
    return isSqlite(db) && sqlite() && handleOf(db);
}

SqlResult selectRunsNatively(const QSqlDatabase& db, const QString& statement, const Params& params,
                             const RunSink& sink, PageEnd& end) {
    // Precondition: readsNatively(db) was true, otherwise this dereferences null.
    const Sqlite& api = *sqlite();
    Statement query(api, handleOf(db));
    // A failed prepare or bind returns before any row is stepped.
    if (SqlResult error = query.prepare(statement, params))
        return error;
    SqlResult error;
    while (query.next(error)) {
        // rowFrom reads the columns through Statement's text() and number(), in the order of the
        // run columns.
        const Row row = rowFrom(query);
        ++end.runs;
        // Column 1's text and the row id form the key of the last row read. It is set before the
        // sink sees the row, so a row the sink declines still counts.
        end.last = RunKey{query.text(1), row.id};
        // A false from the sink stops stepping; the Statement's destructor then finalizes it.
        if (!sink(row))
            break;
    }
    // Null at the end of the rows or when the sink stopped; otherwise the error of the failed
    // step.
    return error;
}

} // namespace record::detail
