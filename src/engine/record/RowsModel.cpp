/*
 * Shows the record's rows in a table and pages them in on demand. A read starts with
 * showFirstPage, which replaces everything. When the view reaches the end, fetchMore emits
 * moreWanted once, and asked_ holds back further requests until appendPage or endOfPages answers
 * and says whether more may follow. data turns each row into the text of each column, and
 * headerData gives the German headings.
 */
#include "engine/record/RowsModel.h"

namespace {

// Stored times are UTC. The table shows them in the machine's zone, day first, to the millisecond.
QString shownTime(const QDateTime& time) {
    return time.toLocalTime().toString(QStringLiteral("dd.MM.yyyy HH:mm:ss.zzz"));
}

// A run that could not read the handset's identity keeps none.
QString shownIdentity(const QString& identity) {
    return identity.isEmpty() ? QStringLiteral("unbekannt") : identity;
}

} // namespace

void RowsModel::showFirstPage(QList<record::Row> rows, bool more) {
    beginResetModel();
    rows_ = std::move(rows);
    more_ = more;
    asked_ = false;
    endResetModel();
}

void RowsModel::appendPage(const QList<record::Row>& rows, bool more) {
    asked_ = false;
    more_ = more;
    if (rows.isEmpty())
        return;
    // The insert range runs from the first to the last new index: 100 rows shown and 50 arriving
    // give 100 to 149. An empty page returns before this, as it would make the last index fall
    // before the first.
    beginInsertRows({}, int(rows_.size()), int(rows_.size() + rows.size() - 1));
    rows_ += rows;
    endInsertRows();
}

void RowsModel::endOfPages() {
    asked_ = false;
    more_ = false;
}

bool RowsModel::canFetchMore(const QModelIndex& parent) const {
    // Only the top level has rows. asked_ keeps a view that calls this while painting from asking
    // for the same page twice.
    return !parent.isValid() && more_ && !asked_;
}

// The view asks while it paints; the page comes later.
void RowsModel::fetchMore(const QModelIndex& parent) {
    if (!canFetchMore(parent))
        return;
    asked_ = true;
    Q_EMIT moreWanted();
}

int RowsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(rows_.size());
}

int RowsModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant RowsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rows_.size())
        return {};
    const record::Row& row = rows_.at(index.row());
    // The tooltip shows what went to the handset, whichever column of the row is pointed at.
    if (role == Qt::ToolTipRole)
        return row.recordSent;
    if (role == Qt::TextAlignmentRole &&
        (index.column() == Port || index.column() == Status || index.column() == Duration))
        return int(Qt::AlignRight | Qt::AlignVCenter);
    if (role != Qt::DisplayRole)
        return {};
    switch (Column(index.column())) {
    case Time:
        return shownTime(row.time);
    case Program:
        return row.program;
    case Command:
        return row.command;
    case Port:
        return row.port;
    case Device:
        return row.device;
    case IdentityBefore:
        return shownIdentity(row.identityBefore);
    case IdentityAfter:
        return shownIdentity(row.identityAfter);
    case File:
        return row.file;
    case Outcome:
        return record::outcomeShown(row.outcome);
    case Status:
        return row.status;
    case Duration:
        return row.durationMs;
    case ColumnCount:
        break;
    }
    return {};
}

QVariant RowsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // Row numbers and other roles are left to the base class. A section past the headings gives an
    // empty text.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    static const QStringList headers = {QStringLiteral("Zeit"),
                                        QStringLiteral("Programm"),
                                        QStringLiteral("Befehl"),
                                        QStringLiteral("Port"),
                                        QStringLiteral("Gerät"),
                                        QStringLiteral("Kennung vorher"),
                                        QStringLiteral("Kennung nachher"),
                                        QStringLiteral("Datei"),
                                        QStringLiteral("Ergebnis"),
                                        QStringLiteral("Status"),
                                        QStringLiteral("Dauer (ms)")};
    return headers.value(section);
}
