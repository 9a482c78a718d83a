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
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QSaveFile>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include <mutex>

// Why the record could not be opened or read, until "Aktualisieren": shared
// by the readers of the table and of the figures, so the window tells the
// one reason whichever of them met it first.
class Protokoll::Lost {
public:
    QString reason() const {
        const std::lock_guard lock(mutex_);
        return reason_;
    }
    void note(const QString& why) {
        const std::lock_guard lock(mutex_);
        if (reason_.isEmpty())
            reason_ = why;
    }
    void clear() {
        const std::lock_guard lock(mutex_);
        reason_.clear();
    }

private:
    mutable std::mutex mutex_;
    QString reason_;
};

// Lives in the jobs of one of the window's threads, which alone open, use
// and close its record.
struct Protokoll::Reader {
    explicit Reader(std::shared_ptr<Lost> lost) : lost(std::move(lost)) {}

    std::unique_ptr<record::ProductionRecord> record;
    std::shared_ptr<Lost> lost;

    void close() {
        record.reset();
        lost->clear();
    }
    // Null when the record cannot be used; then `read.problem` says why.
    template <typename Read>
    const record::ProductionRecord* open(const QString& location, Read& read) {
        if (!record && lost->reason().isEmpty()) {
            record::OpenedRecord opened =
                record::ProductionRecord::open(location, record::Access::Read);
            record = std::move(opened.record);
            if (!record)
                lost->note(opened.refusal);
        }
        read.problem = record ? QString() : lost->reason();
        return record.get();
    }
    // The reason the window tells, which may be another reader's.
    QString failed(const QString& why) {
        record.reset();
        lost->note(why);
        return lost->reason();
    }
    Page page(quint64 number, const QString& location, const record::RowFilter& filter,
              const std::optional<record::RunKey>& after);
    Figures figures(quint64 number, const QString& location, const record::RowFilter& filter,
                    const record::StillWanted& stillWanted);
    Exported exportRows(const QString& location, const record::RowFilter& filter,
                        const QString& path, const WorkbookWriter& writeWorkbook);
};

// A page of rows of a read, or why there is none.
struct Protokoll::Page {
    quint64 number = 0;
    record::RunsPage page;
    QString path;
    QString problem;
};

// A read's count and chart, as the database counted them.
struct Protokoll::Figures {
    quint64 number = 0;
    qint64 runs = 0;
    record::ChartData chart;
    QString path;
    QString problem;
    bool cancelled = false;
};

struct Protokoll::Exported {
    qint64 rows = 0;
    QString path;
    QString problem;
};

// Read afresh each time: krn-pp and other stations add rows meanwhile.
Protokoll::Page Protokoll::Reader::page(quint64 number, const QString& location,
                                        const record::RowFilter& filter,
                                        const std::optional<record::RunKey>& after) {
    Page read;
    read.number = number;
    if (const record::ProductionRecord* opened = open(location, read)) {
        read.path = opened->path();
        read.page = opened->runsAfter(filter, after, kPageRows);
        if (!read.page.problem.isEmpty())
            read.problem = failed(read.page.problem);
    }
    return read;
}

Protokoll::Figures Protokoll::Reader::figures(quint64 number, const QString& location,
                                              const record::RowFilter& filter,
                                              const record::StillWanted& stillWanted) {
    Figures read;
    read.number = number;
    const record::ProductionRecord* opened = open(location, read);
    if (!opened)
        return read;
    read.path = opened->path();
    const record::CountedRuns counted = opened->countRuns(filter);
    if (!counted.problem.isEmpty()) {
        read.problem = failed(counted.problem);
        return read;
    }
    read.runs = counted.runs;
    const record::ReadChart chart = opened->chart(filter, stillWanted);
    if (!chart.problem.isEmpty())
        read.problem = failed(chart.problem);
    read.chart = chart.chart;
    read.cancelled = chart.cancelled;
    return read;
}

Protokoll::Protokoll()
    : parts_(record::protokollParts(&partsProblem_)), lost_(std::make_shared<Lost>()),
      pageReader_(std::make_shared<Reader>(lost_)), figureReader_(std::make_shared<Reader>(lost_)),
      exportReader_(std::make_shared<Reader>(std::make_shared<Lost>())),
      latestRead_(std::make_shared<std::atomic<quint64>>(0)) {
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
    // The widths from the rows a screen shows: measuring every row of a page
    // holds up the window for tens of milliseconds.
    table_->horizontalHeader()->setResizeContentsPrecision(kMeasuredRows);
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
    connect(&model_, &RowsModel::moreWanted, this, &Protokoll::readMore);
}

// Each record is closed on its thread, after the reads posted before; a read
// that still waits for a server then is not waited for, nor is an export
// under way, which goes on to its end in the background.
Protokoll::~Protokoll() {
    latestRead_->store(0);
    for (auto [thread, reader] :
         {std::pair{&pages_, &pageReader_}, std::pair{&figures_, &figureReader_},
          std::pair{&exports_, &exportReader_}}) {
        thread->post([reader = std::move(*reader)]() mutable { reader.reset(); });
        thread->finish(kCloseDeadline);
    }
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
    const quint64 number = ++readNumber_;
    latestRead_->store(number);
    const record::RowFilter filter{serial_->text().trimmed(), from_->date(), until_->date()};
    const QString location = recordsettings::location();
    pages_.post(
        [reader = pageReader_, number, location, filter, reopening] {
            if (reopening)
                reader->close();
            return reader->page(number, location, filter, std::nullopt);
        },
        this,
        [this, filter](const Page& page) {
            if (page.number != readNumber_)
                return;
            shown_ = filter;
            showFirstPage(page);
        });
    figures_.post(
        [reader = figureReader_, number, location, filter, reopening, latest = latestRead_] {
            if (reopening)
                reader->close();
            return reader->figures(number, location, filter,
                                   [latest, number] { return latest->load() == number; });
        },
        this, [this](const Figures& figures) { showFigures(figures); });
    showReading(table_, true);
    showReading(chart_, true);
    setStatus(readingText());
}

// The table was scrolled to the end of what it holds.
void Protokoll::readMore() {
    const quint64 number = readNumber_;
    pages_.post([reader = pageReader_, number, location = recordsettings::location(),
                 filter = shown_,
                 after = lastShown_] { return reader->page(number, location, filter, after); },
                this, [this](const Page& page) { showMore(page); });
}

void Protokoll::showFirstPage(const Page& page) {
    showReading(table_, false);
    if (!page.problem.isEmpty())
        return showProblem(page.problem);
    lastShown_ = page.page.last;
    model_.showFirstPage(page.page.rows, page.page.rows.size() == kPageRows);
    table_->resizeColumnsToContents();
}

void Protokoll::showMore(const Page& page) {
    if (page.number != readNumber_)
        return;
    if (!page.problem.isEmpty()) {
        model_.endOfPages();
        return showProblem(page.problem);
    }
    if (page.page.last)
        lastShown_ = page.page.last;
    model_.appendPage(page.page.rows, page.page.rows.size() == kPageRows);
}

void Protokoll::showFigures(const Figures& figures) {
    if (figures.number != readNumber_ || figures.cancelled)
        return;
    showReading(chart_, false);
    if (!figures.problem.isEmpty())
        return showProblem(figures.problem);
    if (parts_)
        parts_->drawChart(chart_, figures.chart);
    setStatus(QStringLiteral("%1 Zeilen aus %2")
                  .arg(QLocale(QLocale::German).toString(figures.runs), figures.path));
}

// The rows and the chart shown go: they are not what the filter asks for.
void Protokoll::showProblem(const QString& problem) {
    model_.showFirstPage({}, false);
    lastShown_.reset();
    if (parts_)
        parts_->drawChart(chart_, {});
    setStatus(problem + QStringLiteral(" – „Aktualisieren“ versucht es erneut"));
}

// A busy cursor over what the read fills, not a wait: the window still
// takes input.
void Protokoll::showReading(QWidget* filled, bool reading) {
    if (reading)
        filled->setCursor(Qt::BusyCursor);
    else
        filled->unsetCursor();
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

// The rows as they come, into a file that replaces one there only once all
// are written. Empty when written, else why not, naming the file.
QString writeCsv(const QString& path, const record::RowSource& rows) {
    QSaveFile file(path);
    bool written = file.open(QIODevice::WriteOnly) && file.write(record::csvHeaderLine()) >= 0;
    const QString problem = rows([&file, &written](const record::Row& row) {
        written = written && file.write(record::csvLine(row)) >= 0;
        return written;
    });
    if (!problem.isEmpty())
        return QStringLiteral("Protokoll nicht exportiert: %1").arg(problem);
    if (!written || !file.commit())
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
    startExport(files.first(), asWorkbook(files.first(), filter));
}

// The rows shown, read afresh to their end with the figures of their days.
void Protokoll::startExport(const QString& path, bool workbook) {
    if (workbook && !parts_) {
        messages::show(QStringLiteral("Protokoll nicht exportiert: %1").arg(partsProblem_),
                       QStringLiteral("Protokoll"));
        return;
    }
    exports_.post(
        [reader = exportReader_, location = recordsettings::location(), filter = shown_, path,
         writeWorkbook = workbook ? parts_->writeWorkbook : nullptr] {
            return reader->exportRows(location, filter, path, writeWorkbook);
        },
        this, [this](const Exported& exported) { showExported(exported); });
    setStatus(exportingText());
}

// Opened afresh for each export, which may come long after the last.
Protokoll::Exported Protokoll::Reader::exportRows(const QString& location,
                                                  const record::RowFilter& filter,
                                                  const QString& path,
                                                  const WorkbookWriter& writeWorkbook) {
    close();
    Exported exported{0, path, {}};
    const record::ProductionRecord* opened = open(location, exported);
    if (!opened)
        return exported;
    const record::RowSource rows = [opened, &filter, &exported](const auto& sink) {
        return opened->eachRun(filter, [&sink, &exported](const record::Row& row) {
            ++exported.rows;
            return sink(row);
        });
    };
    if (!writeWorkbook) {
        exported.problem = writeCsv(path, rows);
        return exported;
    }
    const record::ReadSummary figures = opened->summary(filter);
    exported.problem =
        figures.problem.isEmpty() ? writeWorkbook(path, rows, figures.days) : figures.problem;
    return exported;
}

void Protokoll::showExported(const Exported& exported) {
    if (!exported.problem.isEmpty()) {
        setStatus(exported.problem);
        messages::show(exported.problem, QStringLiteral("Protokoll"));
        return;
    }
    setStatus(QStringLiteral("%1 Zeilen exportiert: %2")
                  .arg(QLocale(QLocale::German).toString(exported.rows))
                  .arg(QDir::toNativeSeparators(exported.path)));
}

void Protokoll::setStatus(const QString& text) {
    status_->setText(text);
}

void Protokoll::closeEvent(QCloseEvent* event) {
    event->accept();
    forms::forget(this);
}
