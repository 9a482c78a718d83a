/*
 * Lays out per-day figures that were counted elsewhere as a German text table and as CSV, one line
 * per day in the order given. DaySummary derives its failed total and first-pass yield from its
 * own counts, and both layouts use them.
 */
#include "engine/record/Summary.h"

#include "engine/record/Row.h"

#include <QLocale>
#include <QStringList>

namespace record {
namespace {

// krn-pp's statuses and kInterruptedStatus for a run that never completed.
constexpr int kHighestStatus = kInterruptedStatus;

// Statuses come in ascending order, as QMap iterates. A day without failures shows "-".
QString failedText(const DaySummary& day) {
    if (day.failedByStatus.isEmpty())
        return QStringLiteral("-");
    QStringList parts;
    for (auto it = day.failedByStatus.cbegin(); it != day.failedByStatus.cend(); ++it)
        parts.append(QStringLiteral("Status %1: %2").arg(it.key()).arg(it.value()));
    return parts.join(QStringLiteral(", "));
}

} // namespace

QString percentText(double share) {
    // Example: a share of 0.8889 becomes 88.89 and shows as "88,9 %".
    return QLocale(QLocale::German).toString(share * 100.0, 'f', 1) + QStringLiteral(" %");
}

int DaySummary::failed() const {
    int count = 0;
    for (int runs : failedByStatus)
        count += runs;
    return count;
}

double DaySummary::firstPassYield() const {
    // Example: 8 first-time passes of 9 handsets give 0.8889. With no handsets it is 0 rather than
    // a division by zero.
    return handsets == 0 ? 0.0 : double(passedFirstTime) / double(handsets);
}

QString summaryText(const QList<DaySummary>& days) {
    // A negative field width left-aligns the day; positive widths right-align the numbers under
    // their headings.
    QString text = QStringLiteral("%1 %2 %3 %4 %5  %6\n")
                       .arg(QStringLiteral("Tag"), -10)
                       .arg(QStringLiteral("Läufe"), 6)
                       .arg(QStringLiteral("Geräte"), 7)
                       .arg(QStringLiteral("bestanden"), 9)
                       .arg(QStringLiteral("Erstlauf"), 9)
                       .arg(QStringLiteral("fehlgeschlagen"));
    for (const DaySummary& day : days)
        text += QStringLiteral("%1 %2 %3 %4 %5  %6\n")
                    .arg(day.day.toString(Qt::ISODate), -10)
                    .arg(day.runs, 6)
                    .arg(day.handsets, 7)
                    .arg(day.passed, 9)
                    .arg(percentText(day.firstPassYield()), 9)
                    .arg(failedText(day));
    return text;
}

QByteArray summaryCsv(const QList<DaySummary>& days) {
    QByteArray csv = "day,runs,handsets,passed,failed";
    // Every status from 1 to kHighestStatus gets a column even when no day has it, so the columns
    // stay fixed.
    for (int status = 1; status <= kHighestStatus; ++status)
        csv += ",status_" + QByteArray::number(status);
    csv += ",first_pass_yield\r\n";
    for (const DaySummary& day : days) {
        // failed() sums every status in the map, including any above kHighestStatus that has no
        // column of its own.
        csv += day.day.toString(Qt::ISODate).toLatin1() + ',' + QByteArray::number(day.runs) + ',' +
               QByteArray::number(day.handsets) + ',' + QByteArray::number(day.passed) + ',' +
               QByteArray::number(day.failed());
        for (int status = 1; status <= kHighestStatus; ++status)
            csv += ',' + QByteArray::number(day.failedByStatus.value(status));
        csv += ',' + QByteArray::number(day.firstPassYield(), 'f', 4) + "\r\n";
    }
    return csv;
}

} // namespace record
