/*
 * Shows the rows of the production record in a table, narrowed by the serial number typed above
 * it, and can export those rows as CSV. The constructor builds a filter row, a table bound to the
 * member model_, and a status line with buttons. Typing in the serial box or pressing
 * "Aktualisieren" calls showRows, which opens the record at its default path each time, reads the
 * matching rows and replaces the model's rows. Export writes exactly the rows the model holds, so
 * the file matches the table. Closing the window tells forms to forget it.
 */
#include "record/Protokoll.h"

#include "platform/Forms.h"
#include "platform/Messages.h"
#include "record/Csv.h"
#include "record/ProductionRecord.h"

#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSaveFile>
#include <QTableView>
#include <QVBoxLayout>

Protokoll::Protokoll() {
    setWindowTitle(QStringLiteral("Protokoll"));
    resize(1100, 520);

    auto* filterRow = new QHBoxLayout;
    // The "&" with setBuddy below makes Alt+S put the focus in the serial box.
    auto* caption = new QLabel(QStringLiteral("&Seriennummer:"), this);
    serial_ = new QLineEdit(this);
    serial_->setObjectName(QStringLiteral("serial"));
    serial_->setPlaceholderText(QStringLiteral("alle Geräte"));
    serial_->setClearButtonEnabled(true);
    caption->setBuddy(serial_);
    auto* refresh = new QPushButton(QStringLiteral("&Aktualisieren"), this);
    refresh->setObjectName(QStringLiteral("cmdAktualisieren"));
    filterRow->addWidget(caption);
    filterRow->addWidget(serial_, 1);
    filterRow->addWidget(refresh);

    table_ = new QTableView(this);
    table_->setObjectName(QStringLiteral("rows"));
    // model_ is a member, so the table's model lives as long as the window does.
    table_->setModel(&model_);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setAlternatingRowColors(true);
    table_->verticalHeader()->hide();
    table_->horizontalHeader()->setStretchLastSection(true);

    auto* buttonRow = new QHBoxLayout;
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("status"));
    auto* exportButton = new QPushButton(QStringLiteral("&Exportieren…"), this);
    exportButton->setObjectName(QStringLiteral("cmdExport"));
    auto* quit = new QPushButton(QStringLiteral("Beenden"), this);
    quit->setObjectName(QStringLiteral("cmdBeenden"));
    buttonRow->addWidget(status_, 1);
    buttonRow->addWidget(exportButton);
    buttonRow->addWidget(quit);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(filterRow);
    layout->addWidget(table_, 1);
    layout->addLayout(buttonRow);

    // Every keystroke reopens and rereads the record, so the table follows the text as it is
    // typed.
    connect(serial_, &QLineEdit::textChanged, this, &Protokoll::showRows);
    connect(refresh, &QPushButton::clicked, this, &Protokoll::showRows);
    connect(exportButton, &QPushButton::clicked, this, &Protokoll::cmdExport_Click);
    connect(quit, &QPushButton::clicked, this, &QWidget::close);
}

void Protokoll::Form_Load() {
    showRows();
}

// Read afresh each time: krn-pp and other stations add rows meanwhile.
void Protokoll::showRows() {
    // The result holds either an open record or the text of why it could not be opened.
    const record::OpenedRecord opened =
        record::ProductionRecord::open(record::ProductionRecord::defaultPath());
    // The table is emptied on failure, so rows from an earlier read are never shown beside the
    // refusal.
    if (!opened.record) {
        model_.setRows({});
        setStatus(opened.refusal);
        return;
    }
    // The serial text is trimmed, so stray spaces around a pasted number do not narrow the rows to
    // none.
    const record::ReadRows read = opened.record->rows({serial_->text().trimmed(), std::nullopt});
    // The rows read are shown even when the read also reports a problem; the problem then takes
    // the status line in place of the count.
    model_.setRows(read.rows);
    table_->resizeColumnsToContents();
    table_->scrollToBottom();
    // With no problem the line gives the count, e.g. "12 Zeilen" for twelve rows.
    setStatus(read.problem.isEmpty() ? QStringLiteral("%1 Zeilen").arg(read.rows.size())
                                     : read.problem);
}

void Protokoll::cmdExport_Click() {
    // On the heap: should the window go while the dialog is open, the dialog
    // goes with it.
    QPointer<QFileDialog> dialog =
        new QFileDialog(this, QStringLiteral("Protokoll exportieren"), QDir::currentPath());
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setNameFilter(QStringLiteral("CSV-Dateien (*.csv)"));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setDefaultSuffix(QStringLiteral("csv"));
    // exec runs its own event loop, during which the window, and with it the dialog, can be
    // destroyed.
    const bool chosen = dialog->exec() == QDialog::Accepted;
    // The QPointer is null once the dialog is gone, and then nothing of this window may be
    // touched.
    if (!dialog)
        return;
    const QStringList files = dialog->selectedFiles();
    // Deleted here because, as a child of the window, it would otherwise stay alive until the
    // window goes, one more for each export.
    delete dialog;
    if (!chosen || files.isEmpty())
        return;
    // QSaveFile replaces the chosen file only on a successful commit, so a failed export leaves an
    // existing file as it was.
    QSaveFile file(files.first());
    if (!file.open(QIODevice::WriteOnly) || file.write(record::csv(model_.rows())) < 0 ||
        !file.commit()) {
        messages::show(QStringLiteral("Protokoll nicht exportiert: %1").arg(files.first()),
                       QStringLiteral("Protokoll"));
        return;
    }
    // For example "12 Zeilen exportiert: C:\Daten\p.csv", with the path in the platform's
    // separators.
    setStatus(QStringLiteral("%1 Zeilen exportiert: %2")
                  .arg(model_.rows().size())
                  .arg(QDir::toNativeSeparators(files.first())));
}

void Protokoll::setStatus(const QString& text) {
    status_->setText(text);
}

void Protokoll::closeEvent(QCloseEvent* event) {
    event->accept();
    forms::forget(this);
}
