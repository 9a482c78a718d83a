#pragma once

#include "record/RowsModel.h"

#include <QWidget>

class QChartView;
class QDateEdit;
class QLabel;
class QLineEdit;
class QTableView;

// The window "Protokoll": the production record's rows of a range of days,
// narrowed to a serial number, as a chart of handsets per hour (per day for
// a longer range) split by outcome and as a table, exported as CSV for the
// quality office. It reads the record the window tool writes: the file or
// the line's server.
class Protokoll : public QWidget {
    Q_OBJECT

public:
    static QString formName() { return QStringLiteral("Protokoll"); }

    Protokoll();

    void Form_Load();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildChart();
    void showRows();
    void showChart(const QList<record::Row>& rows);
    void cmdExport_Click();
    void setStatus(const QString& text);

    QLineEdit* serial_;
    QDateEdit* from_;
    QDateEdit* until_;
    QChartView* chart_;
    QTableView* table_;
    QLabel* status_;
    RowsModel model_;
};
