#pragma once

#include "engine/record/ProductionRecord.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QVariant>

class QSqlQuery;

// The pieces the readers' statements are made of, the same SQL for SQLite
// and PostgreSQL and for every layout version this program reads. Only the
// record's own sources include this.
namespace record::detail {

// Values for a statement's placeholders, a name of its own for every place
// a value is used, so no driver has to bind one name twice.
class Params {
public:
    // The placeholder that stands for `value`.
    QString operator()(const QVariant& value);
    void bindTo(QSqlQuery& query) const;

    const QList<QVariant>& values() const { return values_; }
    // The placeholder of values().at(index).
    static QString nameOf(qsizetype index);

private:
    QList<QVariant> values_;
};

// A record's columns as a layout version has them: what an older layout
// lacks reads as its value in a row that has none.
class Columns {
public:
    explicit Columns(int version) : version_(version) {}

    QString begun(const QString& alias) const;
    // Whether the row of `alias` is a run: a row kept whole or a run's
    // completion, or a begun row that no completion names (the run was cut
    // off). A completion carries its begun row's time, so the check looks at
    // that one millisecond of production_runs.
    QString isRun(const QString& alias) const;
    // The handset a row is about: the identity after the run, else the one
    // before; empty when the run never learnt it.
    static QString handset(const QString& alias);
    // The row's columns as rowOf() reads them, a begun row's outcome and
    // status those of an interrupted run.
    QString runColumns(const QString& alias) const;

private:
    int version_;
};

// The start of a local day as the record's time texts compare with it.
QString startOfLocalDay(const QDate& day);

// " AND …" for the filter's serial number on the rows of `alias`; empty for
// none. An identity or its six digits is looked up in the identity indexes;
// any other text is looked for in every row.
QString serialCondition(const QString& serial, const QString& alias, Params& params);

// " AND …" for a range of stored times, either end open.
QString timeCondition(const std::optional<QString>& from, const std::optional<QString>& to,
                      const QString& alias, Params& params);

// The filter's serial number and days, on the rows of `alias`.
QString filterCondition(const RowFilter& filter, const QString& alias, Params& params);

} // namespace record::detail
