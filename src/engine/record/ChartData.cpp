/*
 * Lays out the chart's bars over local days: one bar an hour for one or two days, one a day beyond
 * that, each with its label and start. countScale picks the count axis, and labelEvery thins the
 * names under the bars.
 */
#include "engine/record/ChartData.h"

#include <algorithm>

namespace record {
namespace {

// A day's hours are one bar each up to a range of two days; beyond, a bar a
// day keeps the chart readable.
constexpr qint64 kLongestHourlyRange = 2;

QDateTime startOf(QDate day) {
    return day.startOfDay(Qt::LocalTime);
}

} // namespace

ChartSlots chartSlots(QDate from, QDate until) {
    ChartSlots bars;
    if (!from.isValid() || !until.isValid() || until < from)
        return bars;
    // From the 13th to the 14th is two days and stays hourly; to the 15th is three days, so the
    // chart gets a bar a day.
    bars.byDay = from.daysTo(until) + 1 > kLongestHourlyRange;
    const QString pattern = bars.byDay      ? QStringLiteral("dd.MM.")
                            : from == until ? QStringLiteral("HH:00")
                                            : QStringLiteral("dd. HH");
    bars.end = startOf(until.addDays(1));
    if (bars.byDay) {
        for (QDate day = from; day <= until; day = day.addDays(1)) {
            bars.starts.append(startOf(day));
            bars.categories.append(startOf(day).toString(pattern));
        }
        return bars;
    }
    // Stepping by 3600 seconds up to the next midnight gives a local day with a clock change 23 or
    // 25 bars.
    for (QDateTime slot = startOf(from); slot < bars.end; slot = slot.addSecs(3600)) {
        bars.starts.append(slot);
        bars.categories.append(slot.toString(pattern));
    }
    return bars;
}

CountScale countScale(int highest) {
    constexpr int kMostSteps = 5;
    highest = std::max(highest, 1);
    for (int power = 1;; power *= 10) {
        for (int factor : {1, 2, 5}) {
            const int step = factor * power;
            // For a highest bar of 37, steps 1, 2 and 5 reach only 5, 10 and 25. Step 10 reaches
            // 50, so the axis is top 40, step 10.
            if (highest <= step * kMostSteps)
                return {(highest + step - 1) / step * step, step};
        }
    }
}

qsizetype labelEvery(qsizetype categories) {
    constexpr qsizetype kMostLabels = 16;
    // For 24 hourly bars, (24 + 15) / 16 = 2, so every second bar is named.
    return std::max<qsizetype>(1, (categories + kMostLabels - 1) / kMostLabels);
}

} // namespace record
