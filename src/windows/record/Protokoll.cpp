#include "windows/record/Protokoll.h"

#include "engine/record/ChartData.h"
#include "engine/record/Csv.h"
#include "engine/record/ProductionRecord.h"
#include "engine/record/RecordSettings.h"
#include "engine/record/Summary.h"
#include "engine/record/Workbook.h"
#include "windows/controls/Forms.h"
#include "windows/controls/Messages.h"

#include <QBarSet>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QDateEdit>
#include <QStackedBarSeries>
#include <QValueAxis>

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

Protokoll::Protokoll() : reader_(std::make_shared<Reader>()) {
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

void Protokoll::buildChart() {
    chart_ = new QChartView(this);
    chart_->setObjectName(QStringLiteral("chart"));
    chart_->setRenderHint(QPainter::Antialiasing);
    chart_->setMinimumHeight(260);
    // Below the bars, so the 48 hours of two days get the whole width.
    chart_->chart()->legend()->setAlignment(Qt::AlignBottom);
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
    for (QWidget* filled : {static_cast<QWidget*>(chart_), static_cast<QWidget*>(table_)}) {
        if (reading)
            filled->setCursor(Qt::BusyCursor);
        else
            filled->unsetCursor();
    }
}

namespace {

// Passed runs in greens, the rest in colours that tell them apart.
QColor outcomeColour(const QString& outcome) {
    static const QMap<QString, QColor> colours = {
        {QStringLiteral("Verified"), QColor(0x2e, 0x7d, 0x32)},
        {QStringLiteral("Acknowledged"), QColor(0x66, 0xbb, 0x6a)},
        {QStringLiteral("Same"), QColor(0xa5, 0xd6, 0xa7)},
        {QStringLiteral("Sent"), QColor(0x81, 0xc7, 0x84)},
        {QStringLiteral("NoReply"), QColor(0xfb, 0x8c, 0x00)},
        {QStringLiteral("Refused"), QColor(0xe5, 0x39, 0x35)},
        {QStringLiteral("NotVerified"), QColor(0xb7, 0x1c, 0x1c)},
        {QStringLiteral("Differs"), QColor(0xfd, 0xd8, 0x35)},
        {QStringLiteral("Unreadable"), QColor(0x8e, 0x24, 0xaa)},
        {QStringLiteral("PortError"), QColor(0x54, 0x6e, 0x7a)},
    };
    return colours.value(outcome, QColor(0x9e, 0x9e, 0x9e));
}

} // namespace

void Protokoll::showChart(const QList<record::Row>& rows, QDate from, QDate until) {
    const record::ChartData data = record::chartData(rows, from, until);
    QChart* chart = chart_->chart();
    chart->removeAllSeries();
    // The chart deletes the series it drops, but hands the axes back.
    for (QAbstractAxis* axis : chart->axes()) {
        chart->removeAxis(axis);
        delete axis;
    }
    auto* series = new QStackedBarSeries;
    int highest = 0;
    QList<int> totals(data.categories.size(), 0);
    for (auto it = data.counts.cbegin(); it != data.counts.cend(); ++it) {
        auto* set = new QBarSet(record::outcomeShown(it.key()));
        set->setColor(outcomeColour(it.key()));
        for (qsizetype i = 0; i < it.value().size(); ++i) {
            set->append(it.value().at(i));
            totals[i] += it.value().at(i);
        }
        series->append(set);
    }
    for (int total : totals)
        highest = std::max(highest, total);
    chart->addSeries(series);
    chart->setTitle(data.byDay ? QStringLiteral("Geräte je Tag")
                               : QStringLiteral("Geräte je Stunde"));
    // Named on the bars' centres, and only so many that the names stand
    // upright and whole; the bars themselves sit at 0, 1, 2 …
    auto* categories = new QCategoryAxis;
    categories->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    categories->setRange(-0.5, double(data.categories.size()) - 0.5);
    const qsizetype every = record::labelEvery(data.categories.size());
    for (qsizetype i = 0; i < data.categories.size(); i += every)
        categories->append(data.categories.at(i), double(i));
    chart->addAxis(categories, Qt::AlignBottom);
    series->attachAxis(categories);
    auto* counts = new QValueAxis;
    const record::CountScale scale = record::countScale(highest);
    counts->setRange(0, scale.top);
    counts->setLabelFormat(QStringLiteral("%d"));
    counts->setTickCount(scale.ticks());
    chart->addAxis(counts, Qt::AlignLeft);
    series->attachAxis(counts);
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
    const QString problem = asWorkbook(path, filter)
                                ? record::writeWorkbook(path, rows, record::summary(rows))
                                : writeCsv(path, rows);
    if (!problem.isEmpty()) {
        messages::show(problem, QStringLiteral("Protokoll"));
        return;
    }
    setStatus(QStringLiteral("%1 Zeilen exportiert: %2")
                  .arg(rows.size())
                  .arg(QDir::toNativeSeparators(path)));
}

void Protokoll::setStatus(const QString& text) {
    status_->setText(text);
}

void Protokoll::closeEvent(QCloseEvent* event) {
    event->accept();
    forms::forget(this);
}
