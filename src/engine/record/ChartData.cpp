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

ChartData chartData(const QList<Row>& rows, QDate from, QDate until) {
    ChartData data;
    if (!from.isValid() || !until.isValid() || until < from)
        return data;
    data.byDay = from.daysTo(until) + 1 > kLongestHourlyRange;
    const QDateTime first = startOf(from);
    const QDateTime end = startOf(until.addDays(1));
    const qint64 slotSeconds = data.byDay ? 24 * 3600 : 3600;
    const QString pattern = data.byDay      ? QStringLiteral("dd.MM.")
                            : from == until ? QStringLiteral("HH:00")
                                            : QStringLiteral("dd. HH");
    for (QDateTime slot = first; slot < end; slot = slot.addSecs(slotSeconds))
        data.categories.append(slot.toString(pattern));
    for (const Row& row : rows) {
        const QDateTime local = row.time.toLocalTime();
        if (local < first || local >= end)
            continue;
        const qint64 slot = data.byDay ? from.daysTo(local.date()) : first.secsTo(local) / 3600;
        QList<int>& counts = data.counts[row.outcome];
        counts.resize(data.categories.size());
        ++counts[slot];
    }
    return data;
}

CountScale countScale(int highest) {
    constexpr int kMostSteps = 5;
    highest = std::max(highest, 1);
    for (int power = 1;; power *= 10) {
        for (int factor : {1, 2, 5}) {
            const int step = factor * power;
            if (highest <= step * kMostSteps)
                return {(highest + step - 1) / step * step, step};
        }
    }
}

qsizetype labelEvery(qsizetype categories) {
    constexpr qsizetype kMostLabels = 16;
    return std::max<qsizetype>(1, (categories + kMostLabels - 1) / kMostLabels);
}

} // namespace record
