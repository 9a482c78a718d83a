#pragma once

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

// The production record as the "Protokoll" window draws it: how many
// handsets were served in each hour (each day, for a range of more than two
// days), split by outcome.
namespace record {

struct ChartData {
    // "08:00" … for the hours of one day, "13. 08" … for two (day and hour,
    // short enough to stand between narrow bars),
    // "13.12." … for days: every hour or day of the range, also those
    // without a row.
    QStringList categories;
    // Per outcome, one count per category.
    QMap<QString, QList<int>> counts;
    bool byDay = false;
};

// The bars of the local days `from` to `until`: their categories as in
// ChartData and where each starts; the last ends at `end`. None when the
// range is empty.
struct ChartSlots {
    QStringList categories;
    QList<QDateTime> starts;
    QDateTime end;
    bool byDay = false;
};

ChartSlots chartSlots(QDate from, QDate until);

// The count axis: whole numbers in steps of 1, 2 or 5 times a power of ten,
// at most five steps, from 0 to the first step at or above the highest bar.
struct CountScale {
    int top = 1;
    int step = 1;
    int ticks() const { return top / step + 1; }

    friend bool operator==(const CountScale&, const CountScale&) = default;
};

CountScale countScale(int highest);

// Every how many bars a category is named under the chart, so at most 16
// names stand side by side and none is cut: every hour of one day is too many.
qsizetype labelEvery(qsizetype categories);

} // namespace record
