#pragma once

#include "engine/platform/PortListing.h"

#include <QTableWidget>

#include <optional>

// The port dialog's table: a row per port number with its device and what
// its USB adapter tells. Picking a row picks that port number.
class PortTable : public QTableWidget {
    Q_OBJECT

public:
    explicit PortTable(QWidget* parent = nullptr);

    // What the table needs to show every row and column whole, with the
    // current font.
    int wholeWidth() const;
    int wholeHeight() const;

    // Cells that did not change are left alone, so a refresh neither
    // flickers nor loses the selection.
    void showPorts(const QList<portlist::PortEntry>& entries);
    // Marks the row of the chosen number; none for text that is no number.
    void markPort(std::optional<int> number);

Q_SIGNALS:
    void portPicked(int number);
};
