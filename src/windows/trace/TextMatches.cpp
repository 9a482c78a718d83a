/*
 * Pure helpers behind the traffic box's search: findAll gives match starts in ascending order,
 * which nearest binary-searches, and step and countText work on indexes into that list.
 */
#include "windows/trace/TextMatches.h"

#include <algorithm>

namespace textmatches {

QList<qsizetype> findAll(QStringView text, QStringView term) {
    QList<qsizetype> starts;
    if (term.isEmpty())
        return starts;
    // Resuming at the end of each match keeps matches from overlapping: "aa" in "aaaa" gives 0 and
    // 2.
    for (qsizetype at = text.indexOf(term, 0, Qt::CaseInsensitive); at >= 0;
         at = text.indexOf(term, at + term.size(), Qt::CaseInsensitive))
        starts.append(at);
    return starts;
}

int nearest(const QList<qsizetype>& starts, qsizetype position, bool forward) {
    if (starts.isEmpty())
        return -1;
    if (forward) {
        const auto after = std::lower_bound(starts.begin(), starts.end(), position);
        return after == starts.end() ? 0 : int(after - starts.begin());
    }
    const auto before = std::lower_bound(starts.begin(), starts.end(), position);
    // With starts 5 and 20, going back from position 10 gives index 0; from position 3 none lies
    // before, so it wraps to 1.
    return before == starts.begin() ? int(starts.size()) - 1 : int(before - starts.begin()) - 1;
}

int step(int current, int count, bool forward) {
    if (count <= 0)
        return -1;
    if (current < 0)
        return forward ? 0 : count - 1;
    return (current + (forward ? 1 : count - 1)) % count;
}

QString countText(int current, qsizetype count, bool hasTerm) {
    if (!hasTerm)
        return QString();
    if (count == 0)
        return QStringLiteral("Keine Treffer");
    if (current < 0)
        return QStringLiteral("%1 Treffer").arg(count);
    return QStringLiteral("%1 von %2").arg(current + 1).arg(count);
}

} // namespace textmatches
