#pragma once

#include "record/ProductionRecord.h"
#include "record/RowsModel.h"

#include <QWidget>

#include <memory>

class QChartView;
class QDateEdit;
class QLabel;
class QLineEdit;
class QTableView;

// The window "Protokoll": the production record's rows of a range of days,
// narrowed to a serial number, as a chart of handsets per hour (per day for
// a longer range) split by outcome and as a table, exported as an Excel
// workbook for the quality office or as CSV. It reads the record the window tool writes: the file
// or the line's server.
//
// The record stays open while the window is, so narrowing the rows as the
// user types costs no new connection to a server. After a failure only
// "Aktualisieren" opens it again: a server host that does not answer keeps
// the window waiting for the connection's time-out each time.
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
    void reopen();
    void showRows();
    // Empty when the record is open.
    QString openRecord();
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
    std::unique_ptr<record::ProductionRecord> record_;
    // Why the record could not be opened or read, until "Aktualisieren".
    QString recordProblem_;
};
