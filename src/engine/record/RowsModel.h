#pragma once

#include "engine/record/Row.h"

#include <QAbstractTableModel>
#include <QList>

// The production record's rows for a table: one line per row, oldest first,
// the columns a technician looks for, times in local time. It holds the
// pages read so far and asks for the next one when the view scrolls to its
// end (moreWanted), so a year of rows costs only what was looked at.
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

    // The first page of a new read, in place of all shown before; `more`
    // when the record holds further rows after it.
    void showFirstPage(QList<record::Row> rows, bool more);
    // The page asked for with moreWanted().
    void appendPage(const QList<record::Row>& rows, bool more);
    // No page is coming (the record failed): nothing more is asked for.
    void endOfPages();
    const QList<record::Row>& rows() const { return rows_; }

    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

Q_SIGNALS:
    void moreWanted();

private:
    QList<record::Row> rows_;
    bool more_ = false;
    bool asked_ = false;
};
