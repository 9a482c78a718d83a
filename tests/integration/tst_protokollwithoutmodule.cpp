/*
 * Checks the production record's "Protokoll" window when the window tool's protocol module is
 * absent. The test clears the default record file, stores one row there, and opens the window
 * through the main window's action. It then expects the row table to fill, the chart area to be a
 * label giving the missing module as the reason, and a CSV export to be written without any
 * message. A workbook export must write no file and leave exactly one message with the reason.
 * `exportTo` runs both exports by filling in the modal file dialog from a timer.
 */
#include "MessageRecorder.h"
#include "ToolSession.h"

#include "engine/record/ProductionRecord.h"
#include "windows/controls/Forms.h"
#include "windows/main/Start.h"
#include "windows/record/Protokoll.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace std::chrono_literals;

namespace {

// Expected reason text: it must appear in both the chart label and the export message.
const QString kMissing = QStringLiteral("Programmteil libkrn_pp_protokoll.so nicht gefunden");

// Answers the export's file dialog with `path` once it is open.
void exportTo(QWidget* window, const QString& path) {
    // Clicking export opens the file dialog modally and does not return until it closes, so this
    // timer, started before the click, runs inside the dialog's event loop and checks every 10 ms
    // whether the dialog is up yet.
    QTimer waiting;
    waiting.callOnTimeout([&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        // Stopped before the dialog is answered, so the timer cannot fire again while the dialog
        // closes.
        waiting.stop();
        auto* fileName = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        fileName->setText(path);
        QTest::keyClick(fileName, Qt::Key_Return);
    });
    waiting.start(10ms);
    window->findChild<QAbstractButton*>(QStringLiteral("cmdExport"))->click();
    // The rows are written on the window's export thread.
    auto* status = window->findChild<QLabel*>(QStringLiteral("status"));
    // QTRY_VERIFY polls until the status label leaves the exporting text, so the caller's file
    // checks run only after the export thread has finished.
    QTRY_VERIFY(status->text() != Protokoll::exportingText());
}

} // namespace

// "Protokoll" of a window tool whose module libkrn_pp_protokoll.so is not
// there (this test is built in a folder of its own, without it): the rows
// and the CSV export still serve, the chart and the workbook say why not.
class ProtokollWithoutModuleTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir folder_;
    MessageRecorder* recorder_ = nullptr;

private Q_SLOTS:
    void init() {
        // Removing the default record means the window later shows only the row this test adds, so
        // the row count must be exactly 1.
        QFile::remove(record::ProductionRecord::defaultPath());
        recorder_ = new MessageRecorder;
    }
    void cleanup() {
        // Sessions end before the recorder is deleted, so nothing can still report to a deleted
        // recorder.
        session::endAll();
        delete recorder_;
    }

    void theRowsAndTheirCsvServeWithoutTheModule() {
        {
            // This block closes the record before the window opens the same default path.
            const record::OpenedRecord opened =
                record::ProductionRecord::open(record::ProductionRecord::defaultPath());
            QVERIFY(opened.record);
            record::Row row = record::startRow(QStringLiteral("krn-pp"), QStringLiteral("write"));
            row.identityBefore = row.identityAfter = QStringLiteral("KRN11B000001");
            row.outcome = QStringLiteral("Verified");
            // `add` returns an empty string on success and the problem text otherwise.
            QCOMPARE(opened.record->add(row), QString());
        }
        session::startMainWindow(false)
            ->findChild<QAction*>(QStringLiteral("mProtokoll"))
            ->trigger();
        Protokoll* window = forms::existing<Protokoll>();
        QVERIFY(window);
        // QTRY_COMPARE polls until the row count reaches 1, because the rows may arrive after the
        // window opens.
        QTRY_COMPARE(window->findChild<QTableView*>(QStringLiteral("rows"))->model()->rowCount(),
                     1);
        auto* chart = qobject_cast<QLabel*>(window->findChild<QWidget*>(QStringLiteral("chart")));
        QVERIFY(chart);
        QCOMPARE(chart->text(), QStringLiteral("Kein Diagramm: ") + kMissing);

        const QString csv = folder_.filePath(QStringLiteral("bericht.csv"));
        exportTo(window, csv);
        QVERIFY(QFile::exists(csv));
        // The CSV export must not raise any message.
        QCOMPARE(recorder_->messages().size(), 0);

        const QString workbook = folder_.filePath(QStringLiteral("bericht.xlsx"));
        exportTo(window, workbook);
        // The workbook needs the missing module, so no file appears and exactly one message is
        // recorded.
        QVERIFY(!QFile::exists(workbook));
        QCOMPARE(recorder_->messages().size(), 1);
        QCOMPARE(recorder_->messages().first().text,
                 QStringLiteral("Protokoll nicht exportiert: ") + kMissing);
        QCOMPARE(recorder_->messages().first().title, QStringLiteral("Protokoll"));
    }
};

QTEST_MAIN(ProtokollWithoutModuleTest)
#include "tst_protokollwithoutmodule.moc"
