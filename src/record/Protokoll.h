#pragma once

#include "record/RowsModel.h"

#include <QWidget>

class QLabel;
class QLineEdit;
class QTableView;

// The window "Protokoll": the production record's rows in a table, narrowed
// to a serial number, and exported as CSV for the quality office.
class Protokoll : public QWidget {
    Q_OBJECT

public:
    static QString formName() { return QStringLiteral("Protokoll"); }

    Protokoll();

    void Form_Load();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void showRows();
    void cmdExport_Click();
    void setStatus(const QString& text);

    QLineEdit* serial_;
    QTableView* table_;
    QLabel* status_;
    RowsModel model_;
};
