#pragma once

#include "record/Row.h"

#include <QDate>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

// The production record as the "Protokoll" window draws it: how many
// handsets were served in each hour (each day, for a range of more than two
// days), split by outcome.
namespace record {

struct ChartData {
    // "08:00" … for the hours of one day, "13.12. 08:00" … for two,
    // "13.12." … for days: every hour or day of the range, also those
    // without a row.
    QStringList categories;
    // Per outcome, one count per category.
    QMap<QString, QList<int>> counts;
    bool byDay = false;
};

// The rows from the start of `from` to the end of `until` (local days), the
// others left out.
ChartData chartData(const QList<Row>& rows, QDate from, QDate until);

} // namespace record
