#pragma once

#include "engine/record/ProductionRecord.h"
#include "engine/record/RecordThread.h"
#include "engine/record/RowsModel.h"

#include <QWidget>

#include <chrono>
#include <memory>

namespace record {
struct ProtokollParts;
}

class QDateEdit;
class QLabel;
class QLineEdit;
class QTableView;
class QTimer;

// The window "Protokoll": the production record's rows of a range of days,
// narrowed to a serial number, as a chart of handsets per hour (per day for
// a longer range) split by outcome and as a table, exported as an Excel
// workbook for the quality office or as CSV. It reads the record the window tool writes: the file
// or the line's server.
//
// The record is read on a thread of its own, so a server that is slow or
// does not answer never holds up the window; the filter is read once the
// user stops typing for kTypingPause. The record stays open while the window
// is, so narrowing the rows costs no new connection to a server. After a
// failure only "Aktualisieren" opens it again: a server host that does not
// answer would keep the record's thread busy for the connection's time-out
// each time.
class Protokoll : public QWidget {
    Q_OBJECT

public:
    static QString formName() { return QStringLiteral("Protokoll"); }

    static constexpr std::chrono::milliseconds kTypingPause{300};
    // How long closing the window waits for a read under way; a thread still
    // busy then is left to the end of the process.
    static constexpr std::chrono::milliseconds kCloseDeadline{200};
    static QString readingText() { return QStringLiteral("Produktionsprotokoll wird gelesen …"); }

    Protokoll();
    ~Protokoll() override;

    void Form_Load();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    struct Reader;
    struct Read;

    void buildChart();
    void reopen();
    void readSoon();
    void readNow();
    void startRead(bool reopening);
    void showRead(const Read& read);
    void showReading(bool reading);
    void showChart(const QList<record::Row>& rows, QDate from, QDate until);
    void cmdExport_Click();
    QString writeWorkbook(const QString& path, const QList<record::Row>& rows) const;
    void setStatus(const QString& text);

    // Chart and workbook, from the module; null without it, and then why.
    QString partsProblem_;
    const record::ProtokollParts* parts_;
    QLineEdit* serial_;
    QDateEdit* from_;
    QDateEdit* until_;
    // The module's chart view, or why there is none.
    QWidget* chart_;
    QTableView* table_;
    QLabel* status_;
    QTimer* typingPause_;
    RowsModel model_;
    record::RecordThread records_;
    // The open record; only the jobs on records_ use it.
    std::shared_ptr<Reader> reader_;
    // Of the latest read; an earlier one's rows are dropped.
    quint64 readNumber_ = 0;
};
