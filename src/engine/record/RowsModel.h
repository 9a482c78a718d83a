#pragma once

#include "engine/record/Row.h"

#include <QAbstractTableModel>
#include <QList>

// The production record's rows for a table: one line per row, oldest first,
// the columns a technician looks for, times in local time.
class RowsModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column {
        Time,
        Program,
        Command,
        Port,
        Device,
        IdentityBefore,
        IdentityAfter,
        File,
        Outcome,
        Status,
        Duration,
        ColumnCount
    };

    using QAbstractTableModel::QAbstractTableModel;

    void setRows(QList<record::Row> rows);
    const QList<record::Row>& rows() const { return rows_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    QList<record::Row> rows_;
};
