#include "windows/record/Protokoll.h"

#include "engine/record/ChartData.h"
#include "engine/record/Csv.h"
#include "engine/record/ProductionRecord.h"
#include "engine/record/RecordSettings.h"
#include "engine/record/Summary.h"
#include "windows/controls/Forms.h"
#include "windows/controls/Messages.h"
#include "windows/record/ProtokollParts.h"

#include <QDateEdit>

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
#include <QTimer>
#include <QVBoxLayout>

// Lives in the jobs of the record's thread, which alone open, use and close
// the record.
struct Protokoll::Reader {
    std::unique_ptr<record::ProductionRecord> record;
    // Why the record could not be opened or read, until "Aktualisieren".
    QString problem;

    void close() {
        record.reset();
        problem.clear();
    }
    Read read(Read wanted, const QString& location);
};

// A read asked for and, once made, its rows or why there are none.
struct Protokoll::Read {
    quint64 number = 0;
    QString serial;
    QDate from;
    QDate until;
    QList<record::Row> rows;
    QString path;
    QString problem;
};

// Read afresh each time: krn-pp and other stations add rows meanwhile.
Protokoll::Read Protokoll::Reader::read(Read wanted, const QString& location) {
    if (!record && problem.isEmpty()) {
        record::OpenedRecord opened =
            record::ProductionRecord::open(location, record::Access::Read);
        record = std::move(opened.record);
        problem = opened.refusal;
    }
    if (record) {
        record::ReadRows found = record->rows({wanted.serial, wanted.from, wanted.until});
        if (found.problem.isEmpty()) {
            wanted.rows = std::move(found.rows);
            wanted.path = record->path();
            return wanted;
        }
        record.reset();
        problem = found.problem;
    }
    wanted.problem = problem;
    return wanted;
}

Protokoll::Protokoll()
    : parts_(record::protokollParts(&partsProblem_)), reader_(std::make_shared<Reader>()) {
    setWindowTitle(QStringLiteral("Protokoll"));
    resize(1100, 760);

    auto* filterRow = new QHBoxLayout;
    auto* caption = new QLabel(QStringLiteral("&Seriennummer:"), this);
    serial_ = new QLineEdit(this);
    serial_->setObjectName(QStringLiteral("serial"));
    serial_->setPlaceholderText(QStringLiteral("alle Geräte"));
    serial_->setClearButtonEnabled(true);
    caption->setBuddy(serial_);
    auto* refresh = new QPushButton(QStringLiteral("&Aktualisieren"), this);
    refresh->setObjectName(QStringLiteral("cmdAktualisieren"));
    const auto dateEdit = [this](const QString& name) {
        auto* edit = new QDateEdit(QDate::currentDate(), this);
        edit->setObjectName(name);
        edit->setCalendarPopup(true);
        edit->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
        return edit;
    };
    from_ = dateEdit(QStringLiteral("von"));
    until_ = dateEdit(QStringLiteral("bis"));
    auto* fromCaption = new QLabel(QStringLiteral("&Von:"), this);
    fromCaption->setBuddy(from_);
    auto* untilCaption = new QLabel(QStringLiteral("bi&s:"), this);
    untilCaption->setBuddy(until_);
    filterRow->addWidget(fromCaption);
    filterRow->addWidget(from_);
    filterRow->addWidget(untilCaption);
    filterRow->addWidget(until_);
    filterRow->addSpacing(16);
    filterRow->addWidget(caption);
    filterRow->addWidget(serial_, 1);
    filterRow->addWidget(refresh);
    buildChart();

    table_ = new QTableView(this);
    table_->setObjectName(QStringLiteral("rows"));
    table_->setModel(&model_);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setAlternatingRowColors(true);
    table_->verticalHeader()->hide();
    table_->horizontalHeader()->setStretchLastSection(true);
    table_->resizeColumnsToContents();

    auto* buttonRow = new QHBoxLayout;
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("status"));
    // A server's message is long: it wraps instead of widening the window
    // beyond the screen.
    status_->setWordWrap(true);
    status_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* exportButton = new QPushButton(QStringLiteral("&Exportieren…"), this);
    exportButton->setObjectName(QStringLiteral("cmdExport"));
    auto* quit = new QPushButton(QStringLiteral("Beenden"), this);
    quit->setObjectName(QStringLiteral("cmdBeenden"));
    buttonRow->addWidget(status_, 1);
    buttonRow->addWidget(exportButton);
    buttonRow->addWidget(quit);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(filterRow);
    layout->addWidget(chart_, 1);
    layout->addWidget(table_, 1);
    layout->addLayout(buttonRow);

    typingPause_ = new QTimer(this);
    typingPause_->setObjectName(QStringLiteral("typingPause"));
    typingPause_->setSingleShot(true);
    typingPause_->setInterval(kTypingPause);
    connect(typingPause_, &QTimer::timeout, this, &Protokoll::readNow);
    connect(serial_, &QLineEdit::textChanged, this, &Protokoll::readSoon);
    connect(from_, &QDateEdit::dateChanged, this, &Protokoll::readSoon);
    connect(until_, &QDateEdit::dateChanged, this, &Protokoll::readSoon);
    connect(refresh, &QPushButton::clicked, this, &Protokoll::reopen);
    connect(exportButton, &QPushButton::clicked, this, &Protokoll::cmdExport_Click);
    connect(quit, &QPushButton::clicked, this, &QWidget::close);
}

// The record is closed on its thread, after the reads posted before; a read
// that still waits for a server then is not waited for.
Protokoll::~Protokoll() {
    records_.post([reader = std::move(reader_)]() mutable { reader.reset(); });
    records_.finish(kCloseDeadline);
}

void Protokoll::Form_Load() {
    readNow();
}

// Without the module the table and CSV still serve; where the chart would be
// stands why there is none.
void Protokoll::buildChart() {
    if (parts_) {
        chart_ = parts_->newChart(this);
        chart_->setMinimumHeight(260);
    } else {
        auto* missing = new QLabel(QStringLiteral("Kein Diagramm: %1").arg(partsProblem_), this);
        missing->setAlignment(Qt::AlignCenter);
        chart_ = missing;
    }
    chart_->setObjectName(QStringLiteral("chart"));
}

// "Aktualisieren": the settings read afresh and the record opened again, so a
// server that is back (or a location changed meanwhile) is used.
void Protokoll::reopen() {
    startRead(true);
}

void Protokoll::readSoon() {
    typingPause_->start();
}

void Protokoll::readNow() {
    startRead(false);
}

void Protokoll::startRead(bool reopening) {
    typingPause_->stop();
    Read wanted;
    wanted.number = ++readNumber_;
    wanted.serial = serial_->text().trimmed();
    wanted.from = from_->date();
    wanted.until = until_->date();
    records_.post(
        [reader = reader_, wanted, reopening, location = recordsettings::location()] {
            if (reopening)
                reader->close();
            return reader->read(wanted, location);
        },
        this, [this](const Read& read) { showRead(read); });
    showReading(true);
    setStatus(readingText());
}

void Protokoll::showRead(const Read& read) {
    if (read.number != readNumber_)
        return;
    showReading(false);
    if (!read.problem.isEmpty()) {
        model_.setRows({});
        table_->resizeColumnsToContents();
        showChart({}, read.from, read.until);
        setStatus(read.problem + QStringLiteral(" – „Aktualisieren“ versucht es erneut"));
        return;
    }
    model_.setRows(read.rows);
    showChart(read.rows, read.from, read.until);
    table_->resizeColumnsToContents();
    table_->scrollToBottom();
    setStatus(QStringLiteral("%1 Zeilen aus %2").arg(read.rows.size()).arg(read.path));
}

// A busy cursor over what the read fills, not a wait: the window still
// takes input.
void Protokoll::showReading(bool reading) {
    for (QWidget* filled : {chart_, static_cast<QWidget*>(table_)}) {
        if (reading)
            filled->setCursor(Qt::BusyCursor);
        else
            filled->unsetCursor();
    }
}

void Protokoll::showChart(const QList<record::Row>& rows, QDate from, QDate until) {
    if (parts_)
        parts_->drawChart(chart_, record::chartData(rows, from, until));
}

namespace {

const QString& workbookFilter() {
    static const QString filter = QStringLiteral("Excel-Arbeitsmappe (*.xlsx)");
    return filter;
}

const QString& csvFilter() {
    static const QString filter = QStringLiteral("CSV (*.csv)");
    return filter;
}

// The extension typed decides; a name without either takes the kind of the
// filter chosen (the dialog has added its extension then).
bool asWorkbook(const QString& file, const QString& filter) {
    if (file.endsWith(QLatin1String(".xlsx"), Qt::CaseInsensitive))
        return true;
    if (file.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive))
        return false;
    return filter != csvFilter();
}

// Empty when written; otherwise why not, naming the file.
QString writeCsv(const QString& path, const QList<record::Row>& rows) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(record::csv(rows)) < 0 || !file.commit())
        return QStringLiteral("Protokoll nicht exportiert: %1").arg(path);
    return {};
}

} // namespace

// The quality office gets a workbook by default; CSV stays for the line's
// own tools.
void Protokoll::cmdExport_Click() {
    // On the heap: should the window go while the dialog is open, the dialog
    // goes with it.
    QPointer<QFileDialog> dialog =
        new QFileDialog(this, QStringLiteral("Protokoll exportieren"), QDir::currentPath());
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setNameFilters({workbookFilter(), csvFilter()});
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setDefaultSuffix(QStringLiteral("xlsx"));
    connect(dialog, &QFileDialog::filterSelected, dialog, [dialog](const QString& filter) {
        dialog->setDefaultSuffix(filter == csvFilter() ? QStringLiteral("csv")
                                                       : QStringLiteral("xlsx"));
    });
    const bool chosen = dialog->exec() == QDialog::Accepted;
    if (!dialog)
        return;
    const QStringList files = dialog->selectedFiles();
    const QString filter = dialog->selectedNameFilter();
    delete dialog;
    if (!chosen || files.isEmpty())
        return;
    const QString& path = files.first();
    const QList<record::Row>& rows = model_.rows();
    const QString problem =
        asWorkbook(path, filter) ? writeWorkbook(path, rows) : writeCsv(path, rows);
    if (!problem.isEmpty()) {
        messages::show(problem, QStringLiteral("Protokoll"));
        return;
    }
    setStatus(QStringLiteral("%1 Zeilen exportiert: %2")
                  .arg(rows.size())
                  .arg(QDir::toNativeSeparators(path)));
}

QString Protokoll::writeWorkbook(const QString& path, const QList<record::Row>& rows) const {
    if (!parts_)
        return QStringLiteral("Protokoll nicht exportiert: %1").arg(partsProblem_);
    return parts_->writeWorkbook(path, rows, record::summary(rows));
}

void Protokoll::setStatus(const QString& text) {
    status_->setText(text);
}

void Protokoll::closeEvent(QCloseEvent* event) {
    event->accept();
    forms::forget(this);
}
