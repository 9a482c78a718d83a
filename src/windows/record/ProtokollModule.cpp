// The module libkrn_pp_protokoll.so: the "Protokoll" window's chart (Qt
// Charts) and its workbook (libxlsxwriter), loaded on first use (see
// ProtokollParts.h).

#include "engine/record/Workbook.h"
#include "windows/record/ProtokollParts.h"

#include <QBarSet>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QStackedBarSeries>
#include <QValueAxis>

#include <algorithm>

namespace record {
namespace {

QWidget* newChart(QWidget* parent) {
    auto* view = new QChartView(parent);
    view->setRenderHint(QPainter::Antialiasing);
    // Below the bars, so the 48 hours of two days get the whole width.
    view->chart()->legend()->setAlignment(Qt::AlignBottom);
    return view;
}

// Passed runs in greens, the rest in colours that tell them apart.
QColor outcomeColour(const QString& outcome) {
    static const QMap<QString, QColor> colours = {
        {QStringLiteral("Verified"), QColor(0x2e, 0x7d, 0x32)},
        {QStringLiteral("Acknowledged"), QColor(0x66, 0xbb, 0x6a)},
        {QStringLiteral("Same"), QColor(0xa5, 0xd6, 0xa7)},
        {QStringLiteral("Sent"), QColor(0x81, 0xc7, 0x84)},
        {QStringLiteral("NoReply"), QColor(0xfb, 0x8c, 0x00)},
        {QStringLiteral("Refused"), QColor(0xe5, 0x39, 0x35)},
        {QStringLiteral("NotVerified"), QColor(0xb7, 0x1c, 0x1c)},
        {QStringLiteral("Differs"), QColor(0xfd, 0xd8, 0x35)},
        {QStringLiteral("Unreadable"), QColor(0x8e, 0x24, 0xaa)},
        {QStringLiteral("PortError"), QColor(0x54, 0x6e, 0x7a)},
    };
    return colours.value(outcome, QColor(0x9e, 0x9e, 0x9e));
}

void drawChart(QWidget* view, const ChartData& data) {
    QChart* chart = static_cast<QChartView*>(view)->chart();
    chart->removeAllSeries();
    // The chart deletes the series it drops, but hands the axes back.
    for (QAbstractAxis* axis : chart->axes()) {
        chart->removeAxis(axis);
        delete axis;
    }
    auto* series = new QStackedBarSeries;
    int highest = 0;
    QList<int> totals(data.categories.size(), 0);
    for (auto it = data.counts.cbegin(); it != data.counts.cend(); ++it) {
        auto* set = new QBarSet(outcomeShown(it.key()));
        set->setColor(outcomeColour(it.key()));
        for (qsizetype i = 0; i < it.value().size(); ++i) {
            set->append(it.value().at(i));
            totals[i] += it.value().at(i);
        }
        series->append(set);
    }
    for (int total : totals)
        highest = std::max(highest, total);
    chart->addSeries(series);
    chart->setTitle(data.byDay ? QStringLiteral("Geräte je Tag")
                               : QStringLiteral("Geräte je Stunde"));
    // Named on the bars' centres, and only so many that the names stand
    // upright and whole; the bars themselves sit at 0, 1, 2 …
    auto* categories = new QCategoryAxis;
    categories->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    categories->setRange(-0.5, double(data.categories.size()) - 0.5);
    const qsizetype every = labelEvery(data.categories.size());
    for (qsizetype i = 0; i < data.categories.size(); i += every)
        categories->append(data.categories.at(i), double(i));
    chart->addAxis(categories, Qt::AlignBottom);
    series->attachAxis(categories);
    auto* counts = new QValueAxis;
    const CountScale scale = countScale(highest);
    counts->setRange(0, scale.top);
    counts->setLabelFormat(QStringLiteral("%d"));
    counts->setTickCount(scale.ticks());
    chart->addAxis(counts, Qt::AlignLeft);
    series->attachAxis(counts);
}

constexpr ProtokollParts kParts{newChart, drawChart, writeWorkbook};

} // namespace
} // namespace record

extern "C" Q_DECL_EXPORT const record::ProtokollParts* krnProtokollParts() {
    return &record::kParts;
}
