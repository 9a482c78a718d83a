/*
 * Builds pieces of SQL for searching production rows. Params collects bound values and hands out
 * the placeholder names :v1, :v2 and so on. Columns adapts column lists and tests to the record's
 * schema version, and the condition builders turn a RowFilter's serial text and day range into "
 * AND ..." fragments. Every fragment adds its values to the same Params, so bindTo has to run on
 * the prepared query after all fragments have been built.
 */
#include "engine/record/RecordQueries.h"

#include <QRegularExpression>
#include <QSqlQuery>
#include <QStringList>

namespace record::detail {
namespace {

// The option letters of the line's identities: six digits stand for the
// handset under any of them.
const QStringList& optionLetters() {
    static const QStringList letters = {QStringLiteral("B"), QStringLiteral("M"),
                                        QStringLiteral("D")};
    return letters;
}

bool isIdentity(const QString& text) {
    static const QRegularExpression identity(QStringLiteral("^KRN11[BMD][0-9]{6}$"));
    return identity.match(text).hasMatch();
}

bool isSerialNumber(const QString& text) {
    static const QRegularExpression digits(QStringLiteral("^[0-9]{6}$"));
    return digits.match(text).hasMatch();
}

// A LIKE pattern that finds `part` anywhere, its own % and _ taken literally.
QString containsPattern(const QString& part) {
    // Backslashes are escaped first; otherwise the backslashes added for % and _ would be doubled.
    // For example, "A_1" becomes "%A\_1%".
    QString escaped = part;
    escaped.replace(u'\\', QStringLiteral("\\\\"));
    escaped.replace(u'%', QStringLiteral("\\%"));
    escaped.replace(u'_', QStringLiteral("\\_"));
    return u'%' + escaped + u'%';
}

// Either identity of the row is one of `identities`.
QString identityIn(const QStringList& identities, const QString& alias, Params& params) {
    // Each identity gets two placeholders, one for each column's IN list. Starting from empty
    // Params, two identities give IN (:v1, :v3) for identity_before and IN (:v2, :v4) for
    // identity_after.
    QStringList before;
    QStringList after;
    for (const QString& identity : identities) {
        before.append(params(identity));
        after.append(params(identity));
    }
    return QStringLiteral(" AND (%1.identity_before IN (%2) OR %1.identity_after IN (%3))")
        .arg(alias, before.join(QStringLiteral(", ")), after.join(QStringLiteral(", ")));
}

} // namespace

// Placeholder names count from 1, so the first value added is :v1.
QString Params::operator()(const QVariant& value) {
    values_.append(value);
    return nameOf(values_.size() - 1);
}

void Params::bindTo(QSqlQuery& query) const {
    for (qsizetype i = 0; i < values_.size(); ++i)
        query.bindValue(nameOf(i), values_.at(i));
}

QString Params::nameOf(qsizetype index) {
    return QStringLiteral(":v%1").arg(index + 1);
}

QString Columns::begun(const QString& alias) const {
    // Before version 2 this is the constant 0, so every row counts as not begun.
    return version_ >= 2 ? alias + QStringLiteral(".begun") : QStringLiteral("0");
}

QString Columns::isRun(const QString& alias) const {
    // From version 2 on, a begun row is left out when another row with the same time_utc points to
    // it through begun_id. Before version 2 every row passes.
    if (version_ < 2)
        return QStringLiteral("1 = 1");
    return QStringLiteral("(%1.begun = 0 OR NOT EXISTS (SELECT 1 FROM production AS c WHERE "
                          "c.time_utc = %1.time_utc AND c.begun_id = %1.id))")
        .arg(alias);
}

QString Columns::handset(const QString& alias) {
    // Uses identity_after when it is not empty, and identity_before otherwise.
    return QStringLiteral("CASE WHEN %1.identity_after <> '' THEN %1.identity_after ELSE "
                          "%1.identity_before END")
        .arg(alias);
}

QString Columns::runColumns(const QString& alias) const {
    const QString begun = this->begun(alias);
    // Begun rows report kInterruptedOutcome and kInterruptedStatus instead of their stored outcome
    // and exit status. Older versions get empty literals for adapter_serial and begun_id, so the
    // column count stays the same in every version.
    return QStringLiteral("%1.id, %1.time_utc, %1.host, %1.user_name, %1.program, %1.command, "
                          "%1.port, %1.device, %2, %1.identity_before, %1.identity_after, "
                          "%1.file_name, %1.file_sha256, %1.record_sent, CASE WHEN %3 = 1 THEN "
                          "'%4' ELSE %1.outcome END, CASE WHEN %3 = 1 THEN %5 ELSE %1.exit_status "
                          "END, %1.duration_ms, %6, %3")
        .arg(alias,
             version_ >= 1 ? alias + QStringLiteral(".adapter_serial") : QStringLiteral("''"),
             begun, QLatin1String(kInterruptedOutcome))
        .arg(kInterruptedStatus)
        .arg(version_ >= 2 ? alias + QStringLiteral(".begun_id") : QStringLiteral("''"));
}

QString startOfLocalDay(const QDate& day) {
    // Local midnight of the day, passed through timeText.
    return timeText(day.startOfDay(Qt::LocalTime));
}

QString serialCondition(const QString& serial, const QString& alias, Params& params) {
    // The text is upper-cased so identity matching ignores case; the LIKE branch upper-cases the
    // columns to match.
    const QString wanted = serial.toUpper();
    if (wanted.isEmpty())
        return {};
    if (isIdentity(wanted))
        return identityIn({wanted}, alias, params);
    // Six bare digits expand to one identity per option letter.
    if (isSerialNumber(wanted)) {
        QStringList identities;
        for (const QString& option : optionLetters())
            identities.append(QLatin1String(kModel) + option + wanted);
        return identityIn(identities, alias, params);
    }
    // Any other text is matched as a substring of either identity column.
    return QStringLiteral(" AND (UPPER(%1.identity_before) LIKE %2 ESCAPE '\\' OR "
                          "UPPER(%1.identity_after) LIKE %3 ESCAPE '\\')")
        .arg(alias, params(containsPattern(wanted)), params(containsPattern(wanted)));
}

QString timeCondition(const std::optional<QString>& from, const std::optional<QString>& to,
                      const QString& alias, Params& params) {
    QString condition;
    if (from)
        condition += QStringLiteral(" AND %1.time_utc >= %2").arg(alias, params(*from));
    if (to)
        condition += QStringLiteral(" AND %1.time_utc < %2").arg(alias, params(*to));
    return condition;
}

QString filterCondition(const RowFilter& filter, const QString& alias, Params& params) {
    const auto from =
        filter.since ? std::optional(startOfLocalDay(*filter.since)) : std::optional<QString>();
    // The end bound is the start of the following day, and timeCondition compares it with <, so
    // the whole of the `until` day is included.
    const auto to = filter.until ? std::optional(startOfLocalDay(filter.until->addDays(1)))
                                 : std::optional<QString>();
    return serialCondition(filter.serial, alias, params) + timeCondition(from, to, alias, params);
}

} // namespace record::detail
