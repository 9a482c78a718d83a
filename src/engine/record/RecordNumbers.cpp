/*
 * Hands out, spoils and reports the line's handset numbers, kept in the production record's SQL
 * tables. Each option letter B, M or D has ranges stored as rows in number_ranges, and only the
 * newest row for a letter counts. takeNextNumber reads that range and inserts the next free number
 * into numbers_taken inside one write transaction, starting over when another station's insert
 * wins the unique key. spoilNumber records only numbers that numbers_taken already holds, while
 * wasTaken, ranges, rangeUses and whereGiven only read, each through withRetry. An identity is
 * kModel, the option letter and six zero-padded digits; identityOf builds one and numberOf takes
 * one apart.
 */
#include "engine/record/ProductionRecord.h"

#include "engine/record/Origin.h"
#include "engine/record/RecordRows.h"
#include "engine/record/RecordSql.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariant>

// The line's numbers: ranges set as rows, numbers taken under a unique key,
// and spoiled ones kept so that none is given twice.
namespace record {
using namespace detail;
namespace {

// Stations that take a number at the same moment find the same free one;
// the unique key lets one through and the others take the next.
constexpr int kNumberAttempts = 50;
// The largest value six digits can hold; setRange refuses any range that reaches past it, so
// sixDigits always yields exactly six characters.
constexpr int kHighestNumber = 999999;

// setRange accepts only these letters, and they are the same set that numberOf's pattern allows.
bool validOption(QChar option) {
    return option == u'B' || option == u'M' || option == u'D';
}

// Pads with leading zeros to width six, e.g. 123 gives "000123" and 0 gives "000000".
QString sixDigits(int number) {
    return QStringLiteral("%1").arg(number, 6, 10, QLatin1Char('0'));
}

// The inverse of numberOf: for example, option M and number 42 give kModel followed by "M000042".
QString identityOf(QChar option, int number) {
    return QLatin1String(kModel) + option + sixDigits(number);
}

// An identity split into its option letter and numeric value.
struct Number {
    QChar option;
    int number = 0;
};

// Returns nothing unless the whole text is kModel, one upper-case option letter B, M or D and
// exactly six digits. For example, kModel + "D000123" gives {D, 123}, and a lower-case letter or
// five digits gives nothing. The pattern is compiled once, on the first call.
std::optional<Number> numberOf(const QString& identity) {
    static const QRegularExpression form(
        QStringLiteral("^%1([BMD])([0-9]{6})$").arg(QLatin1String(kModel)));
    const QRegularExpressionMatch match = form.match(identity);
    if (!match.hasMatch())
        return std::nullopt;
    return Number{match.captured(1).at(0), match.captured(2).toInt()};
}

// The latest row per option holds; the insertion order tells which is latest.
SqlResult selectRanges(const QSqlDatabase& db, QList<NumberRange>& ranges) {
    QSqlQuery query(db);
    query.setForwardOnly(true);
    // The correlated subquery keeps, for each option, only the row with the highest seq. A later
    // setRange therefore replaces the earlier range instead of widening it.
    if (!query.exec(QStringLiteral(
            "SELECT option, first_number, last_number FROM number_ranges AS r WHERE seq = "
            "(SELECT MAX(seq) FROM number_ranges WHERE option = r.option) ORDER BY option")))
        return query.lastError();
    // The list is cleared only after the query has run, so a failed query leaves the caller's list
    // as it was.
    ranges.clear();
    while (query.next())
        ranges += NumberRange{query.value(0).toString().at(0), query.value(1).toInt(),
                              query.value(2).toInt()};
    return readError(query);
}

// Reuses selectRanges and keeps the entry for the given option. `range` stays empty, with no
// error, when the option has no row.
SqlResult selectRange(const QSqlDatabase& db, QChar option, std::optional<NumberRange>& range) {
    QList<NumberRange> ranges;
    if (SqlResult error = selectRanges(db, ranges))
        return error;
    range.reset();
    for (const NumberRange& candidate : ranges) {
        if (candidate.option == option)
            range = candidate;
    }
    return std::nullopt;
}

// The next number is one above the highest taken in the range, found and
// taken in one statement; a station that took the same one a moment earlier
// makes the primary key refuse it. Numbers below the highest are never
// looked at again, so a number once given never comes back.
SqlResult insertNextNumber(const QSqlDatabase& db, const NumberRange& range, const QString& runId,
                           std::optional<int>& taken) {
    QSqlQuery query(db);
    // With range 100–199 and 100..104 taken, MAX+1 gives 105. With nothing taken in the range,
    // COALESCE falls back to :first, giving 100. If 199 is taken, next is 200, which is greater
    // than :last, so the outer WHERE drops the row and nothing is inserted. Numbers outside
    // BETWEEN, such as those from an older range, do not affect the choice.
    query.prepare(
        QStringLiteral("INSERT INTO numbers_taken (option, number, run_id, time_utc, host) "
                       "SELECT :option, candidate.next, :run, :time, :host FROM "
                       "(SELECT COALESCE(MAX(number) + 1, :first) AS next FROM numbers_taken "
                       "WHERE option = :inOption AND number BETWEEN :low AND :high) AS candidate "
                       "WHERE candidate.next <= :last RETURNING number"));
    query.bindValue(QStringLiteral(":option"), QString(range.option));
    query.bindValue(QStringLiteral(":run"), text(runId));
    query.bindValue(QStringLiteral(":time"), timeText(QDateTime::currentDateTimeUtc()));
    query.bindValue(QStringLiteral(":host"), text(hostName()));
    query.bindValue(QStringLiteral(":first"), range.first);
    query.bindValue(QStringLiteral(":inOption"), QString(range.option));
    query.bindValue(QStringLiteral(":low"), range.first);
    query.bindValue(QStringLiteral(":high"), range.last);
    query.bindValue(QStringLiteral(":last"), range.last);
    if (SqlResult error = exec(query))
        return error;
    // An empty RETURNING result means the range is used up, so `taken` stays empty even though
    // there was no error.
    taken = query.next() ? std::optional(query.value(0).toInt()) : std::nullopt;
    return std::nullopt;
}

// Sets `taken` when any row matches the option and number, whatever range is current now.
SqlResult countTaken(const QSqlDatabase& db, const Number& number, bool& taken) {
    QSqlQuery query(db);
    query.prepare(QStringLiteral(
        "SELECT COUNT(*) FROM numbers_taken WHERE option = :option AND number = :number"));
    query.bindValue(QStringLiteral(":option"), QString(number.option));
    query.bindValue(QStringLiteral(":number"), number.number);
    if (SqlResult error = exec(query))
        return error;
    taken = query.next() && query.value(0).toInt() > 0;
    return std::nullopt;
}

// Fills `taken` and `next` for use.range, choosing `next` the same way insertNextNumber does:
// range.first when the range has no numbers yet, otherwise MAX+1. For example, range 0–9 with 9
// already taken gives 10, which is past the last number, so `next` stays empty.
SqlResult selectUse(const QSqlDatabase& db, RangeUse& use) {
    QSqlQuery query(db);
    query.prepare(QStringLiteral("SELECT COUNT(*), MAX(number) FROM numbers_taken WHERE option = "
                                 ":option AND number BETWEEN :low AND :high"));
    query.bindValue(QStringLiteral(":option"), QString(use.range.option));
    query.bindValue(QStringLiteral(":low"), use.range.first);
    query.bindValue(QStringLiteral(":high"), use.range.last);
    if (SqlResult error = exec(query))
        return error;
    // An aggregate query always returns one row, so a missing row is treated as a failure.
    if (!query.next())
        return query.lastError();
    use.taken = query.value(0).toInt();
    const int next = query.value(1).isNull() ? use.range.first : query.value(1).toInt() + 1;
    use.next = next <= use.range.last ? std::optional(next) : std::nullopt;
    return std::nullopt;
}

} // namespace

TakenNumber ProductionRecord::takeNextNumber(QChar option, const QString& runId) const {
    const QString notTaken =
        QStringLiteral("Nummer nicht aus dem Produktionsprotokoll \"%1\" genommen: %2");
    if (const QString refusal = writeRefusal(); !refusal.isEmpty())
        return {{}, message(notTaken, refusal), false};
    QSqlDatabase db = database();
    // Each pass reads the range again and runs a fresh transaction. A unique violation means
    // another station took the same number first, so the loop tries again, up to kNumberAttempts
    // passes.
    for (int attempt = 1;; ++attempt) {
        std::optional<NumberRange> range;
        std::optional<int> taken;
        const SqlResult error = inWriteTransaction(db, [&] {
            // Cleared at the start of the body so that a value from an earlier run of it cannot be
            // carried over.
            taken.reset();
            if (SqlResult failed = selectRange(db, option, range); failed || !range)
                return failed;
            return insertNextNumber(db, *range, runId, taken);
        });
        // Once the last attempt is reached, a unique violation is reported like any other database
        // error.
        if (error && isUniqueViolation(db, *error) && attempt < kNumberAttempts)
            continue;
        if (error)
            return {{}, message(notTaken, reason(db, *error)), true};
        // The checks run in this order because `range` and `taken` only mean something when no
        // error occurred, and `taken` only when a range exists.
        if (!range)
            return {{}, noRangeMessage(option), false};
        if (!taken)
            return {{}, usedUpMessage(*range), false};
        return {identityOf(option, *taken), QString(), false};
    }
}

// The message names the option and the command form that sets a range for it.
QString noRangeMessage(QChar option) {
    return QStringLiteral("kein Nummernbereich für Option %1: krn-pp range %1 ERSTE-LETZTE")
        .arg(option);
}

// Both bounds are padded to six digits, e.g. 0–999 is shown as 000000–000999.
QString usedUpMessage(const NumberRange& range) {
    return QStringLiteral("Nummernbereich %1%2 %3–%4 ist aufgebraucht")
        .arg(QLatin1String(kModel), QString(range.option), sixDigits(range.first),
             sixDigits(range.last));
}

// Returns an empty string on success and an explanatory message otherwise.
QString ProductionRecord::spoilNumber(const QString& identity, const QString& why) const {
    const QString notSpoiled = QStringLiteral(
        "Kennung %1 nicht als verdorben ins Produktionsprotokoll \"%2\" geschrieben: %3");
    const auto refused = [&](const QString& because) {
        return notSpoiled.arg(identity, path_, because);
    };
    if (const QString refusal = writeRefusal(); !refusal.isEmpty())
        return refused(refusal);
    const std::optional<Number> number = numberOf(identity);
    // A malformed identity is refused before the database is touched.
    if (!number)
        return refused(QStringLiteral("keine Kennung der Form KRN11B000123"));
    QSqlDatabase db = database();
    bool taken = false;
    const SqlResult error = inWriteTransaction(db, [&]() -> SqlResult {
        // A number that was never taken ends the body without an error and without an insert, and
        // the refusal below reports it.
        if (SqlResult failed = countTaken(db, *number, taken); failed || !taken)
            return failed;
        QSqlQuery query(db);
        query.prepare(QStringLiteral("INSERT INTO numbers_spoiled (option, number, reason, "
                                     "time_utc, host, user_name) VALUES (:option, :number, "
                                     ":reason, :time, :host, :user)"));
        query.bindValue(QStringLiteral(":option"), QString(number->option));
        query.bindValue(QStringLiteral(":number"), number->number);
        query.bindValue(QStringLiteral(":reason"), text(why));
        query.bindValue(QStringLiteral(":time"), timeText(QDateTime::currentDateTimeUtc()));
        query.bindValue(QStringLiteral(":host"), text(hostName()));
        query.bindValue(QStringLiteral(":user"), text(userName()));
        return exec(query);
    });
    // The error is checked before `taken`, because `taken` holds a result only when the count
    // succeeded.
    if (error)
        return refused(reason(db, *error));
    if (!taken)
        return refused(QStringLiteral("nicht vom Produktionsprotokoll vergeben"));
    return {};
}

// A malformed identity is reported as not taken, with no problem text.
TakenCheck ProductionRecord::wasTaken(const QString& identity) const {
    const std::optional<Number> number = numberOf(identity);
    if (!number)
        return {false, QString()};
    const QSqlDatabase db = database();
    bool taken = false;
    if (SqlResult error =
            withRetry(db, [&db, &number, &taken] { return countTaken(db, *number, taken); }))
        return {false, message(kNotRead, reason(db, *error))};
    return {taken, QString()};
}

QString ProductionRecord::setRange(const NumberRange& range) const {
    const QString notSet =
        QStringLiteral("Nummernbereich nicht ins Produktionsprotokoll \"%1\" geschrieben: %2");
    if (const QString refusal = writeRefusal(); !refusal.isEmpty())
        return message(notSet, refusal);
    // For example, first 500 with last 100 is refused, and so is a last of 1000000.
    if (!validOption(range.option) || range.first < 0 || range.first > range.last ||
        range.last > kHighestNumber)
        return message(notSet, QStringLiteral("Option B, M oder D und Nummern 0 bis %1, die "
                                              "erste nicht größer als die letzte")
                                   .arg(kHighestNumber));
    QSqlDatabase db = database();
    // Every call appends a new row and never updates an old one, so earlier ranges stay stored and
    // selectRanges picks the newest.
    const SqlResult error = inWriteTransaction(db, [&db, &range] {
        QSqlQuery query(db);
        query.prepare(QStringLiteral("INSERT INTO number_ranges (option, first_number, "
                                     "last_number, time_utc, host, user_name) VALUES (:option, "
                                     ":first, :last, :time, :host, :user)"));
        query.bindValue(QStringLiteral(":option"), QString(range.option));
        query.bindValue(QStringLiteral(":first"), range.first);
        query.bindValue(QStringLiteral(":last"), range.last);
        query.bindValue(QStringLiteral(":time"), timeText(QDateTime::currentDateTimeUtc()));
        query.bindValue(QStringLiteral(":host"), text(hostName()));
        query.bindValue(QStringLiteral(":user"), text(userName()));
        return exec(query);
    });
    return error ? message(notSet, reason(db, *error)) : QString();
}

ReadRanges ProductionRecord::ranges() const {
    const QSqlDatabase db = database();
    ReadRanges read;
    // On failure the result has an empty list and a problem text instead.
    if (SqlResult error = withRetry(db, [&db, &read] { return selectRanges(db, read.ranges); }))
        return {{}, message(kNotRead, reason(db, *error))};
    return read;
}

ReadRangeUses ProductionRecord::rangeUses() const {
    const ReadRanges read = ranges();
    if (!read.problem.isEmpty())
        return {{}, read.problem};
    const QSqlDatabase db = database();
    ReadRangeUses uses;
    // Runs one selectUse per current range. The first failure stops the loop and drops the uses
    // already gathered.
    for (const NumberRange& range : read.ranges) {
        RangeUse use{range, 0, std::nullopt};
        if (SqlResult error = withRetry(db, [&db, &use] { return selectUse(db, use); }))
            return {{}, message(kNotRead, reason(db, *error))};
        uses.uses += use;
    }
    return uses;
}

GivenIdentity ProductionRecord::whereGiven(const QString& identity) const {
    const QSqlDatabase db = database();
    GivenIdentity given;
    // selectGiven fills the run where the identity was given, using the record's schema version.
    if (SqlResult error = withRetry(db, [this, &db, &identity, &given] {
            return selectGiven(db, version_, identity, given.run);
        }))
        return {std::nullopt, message(kNotRead, reason(db, *error))};
    return given;
}

} // namespace record
