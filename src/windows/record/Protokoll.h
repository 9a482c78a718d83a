#pragma once

#include "engine/record/ProductionRecord.h"
#include "engine/record/RecordThread.h"
#include "engine/record/RowsModel.h"
#include "engine/record/Workbook.h"

#include <QWidget>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>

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
// The record is read on threads of its own, so a server that is slow or
// does not answer never holds up the window; the filter is read once the
// user stops typing for kTypingPause. The table shows the first page of
// rows at once and fetches more as it is scrolled; the number of rows and
// the chart are counted by the database on a second thread, and a read whose
// range has changed meanwhile is dropped between its steps. An export reads
// the rows afresh on a third, writing them as they come. The record stays
// open while the window is, so narrowing the rows costs no new connection to
// a server. After a failure only "Aktualisieren" opens it again: a server
// host that does not answer would keep a thread busy for the connection's
// time-out each time.
class Protokoll : public QWidget {
    Q_OBJECT

public:
    static QString formName() { return QStringLiteral("Protokoll"); }

    static constexpr std::chrono::milliseconds kTypingPause{300};
    // How long closing the window waits for a read under way; a thread still
    // busy then is left to the end of the process.
    static constexpr std::chrono::milliseconds kCloseDeadline{200};
    static QString readingText() { return QStringLiteral("Produktionsprotokoll wird gelesen …"); }
    static QString exportingText() {
        return QStringLiteral("Produktionsprotokoll wird exportiert …");
    }
    // Rows read at once, and each time the table is scrolled to its end.
    static constexpr int kPageRows = 500;
    // Rows whose texts set the columns' widths.
    static constexpr int kMeasuredRows = 40;

    Protokoll();
    ~Protokoll() override;

    void Form_Load();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    using WorkbookWriter = QString (*)(const QString& path, const record::RowSource& rows,
                                       const QList<record::DaySummary>& days);
    class Lost;
    struct Reader;
    struct Page;
    struct Figures;
    struct Exported;

    void buildChart();
    void reopen();
    void readSoon();
    void readNow();
    void startRead(bool reopening);
    void readMore();
    void showFirstPage(const Page& page);
    void showMore(const Page& page);
    void showFigures(const Figures& figures);
    void showProblem(const QString& problem);
    void showReading(QWidget* filled, bool reading);
    void cmdExport_Click();
    void startExport(const QString& path, bool workbook);
    void showExported(const Exported& exported);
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
    // The rows shown and where they end, for the next page and the export.
    record::RowFilter shown_;
    std::optional<record::RunKey> lastShown_;
    // The table's pages, the figures and the exports, each on its thread
    // with a connection of its own; only the jobs on a thread use its reader.
    record::RecordThread pages_{QStringLiteral("protokoll")};
    record::RecordThread figures_{QStringLiteral("figures")};
    record::RecordThread exports_{QStringLiteral("export")};
    std::shared_ptr<Lost> lost_;
    std::shared_ptr<Reader> pageReader_;
    std::shared_ptr<Reader> figureReader_;
    std::shared_ptr<Reader> exportReader_;
    // Of the latest read; an earlier one's results are dropped, and its
    // figures stop being counted.
    quint64 readNumber_ = 0;
    std::shared_ptr<std::atomic<quint64>> latestRead_;
};