#include "windows/port/PortTable.h"

#include <QHeaderView>
#include <QSignalBlocker>

#include <algorithm>

namespace {

// Each column is as wide as a typical long entry; longer ones are cut, with
// the whole text in the tooltip.
const QStringList& columnSamples() {
    static const QStringList samples = {QStringLiteral("Port"), QStringLiteral("/dev/ttyUSB10"),
                                        QStringLiteral("Prolific Technology Inc."),
                                        QStringLiteral("USB-Serial Controller D"),
                                        QStringLiteral("A50285BIX")};
    return samples;
}

// Room around a cell's text, as the style draws it.
constexpr int kCellPadding = 12;

} // namespace

PortTable::PortTable(QWidget* parent) : QTableWidget(portmap::kHighestPort, 5, parent) {
    setHorizontalHeaderLabels(portlist::columnTitles());
    verticalHeader()->hide();
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWordWrap(false);
    // Neither a heading nor a typical entry is cut.
    for (int column = 0; column < columnCount(); ++column)
        setColumnWidth(
            column,
            std::max(horizontalHeader()->sectionSizeHint(column),
                     fontMetrics().horizontalAdvance(columnSamples().at(column)) + kCellPadding));
    horizontalHeader()->setStretchLastSection(true);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    horizontalHeader()->setSectionsClickable(false);
    for (int row = 0; row < rowCount(); ++row) {
        for (int column = 0; column < columnCount(); ++column)
            setItem(row, column, new QTableWidgetItem);
    }
    connect(this, &QTableWidget::currentCellChanged, this, [this](int row) {
        if (row >= 0)
            Q_EMIT portPicked(row + 1);
    });
}

int PortTable::wholeWidth() const {
    int width = 2 * frameWidth();
    for (int column = 0; column < columnCount(); ++column)
        width += columnWidth(column);
    return width;
}

int PortTable::wholeHeight() const {
    return horizontalHeader()->sizeHint().height() +
           rowCount() * verticalHeader()->defaultSectionSize() + 2 * frameWidth();
}

void PortTable::showPorts(const QList<portlist::PortEntry>& entries) {
    const QColor there = palette().color(QPalette::Active, QPalette::Text);
    const QColor absent = palette().color(QPalette::Disabled, QPalette::Text);
    for (const portlist::PortEntry& entry : entries) {
        const QStringList texts = portlist::columns(entry);
        const QColor colour = entry.present ? there : absent;
        for (int column = 0; column < texts.size(); ++column) {
            QTableWidgetItem* cell = item(entry.number - 1, column);
            if (cell->text() != texts[column]) {
                cell->setText(texts[column]);
                // A long product name is cut in the cell; the tooltip holds it whole.
                cell->setToolTip(texts[column]);
            }
            if (cell->foreground().color() != colour)
                cell->setForeground(colour);
        }
    }
}

void PortTable::markPort(std::optional<int> number) {
    // The choice comes from the combo box: no pick goes back to it.
    const QSignalBlocker quiet(this);
    if (number) {
        selectRow(*number - 1);
        return;
    }
    // No current row either: picking any row afterwards is a change.
    setCurrentIndex(QModelIndex());
    clearSelection();
}
