#include "windows/station/StationWindow.h"

#include "engine/platform/Numeric.h"
#include "engine/record/ProductionRecord.h"
#include "windows/controls/AccessCode.h"
#include "windows/controls/Messages.h"
#include "windows/station/StationTelling.h"
#include "windows/station/StationTile.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QStatusBar>
#include <QVBoxLayout>

namespace {

constexpr int kFigurePoints = 18;
constexpr int kEventPoints = 13;
// Eight cradles make two rows of four.
constexpr int kTilesPerRow = 4;
// The program's name, in the title bar and on its message boxes.
const QString kStationTitle = QStringLiteral("KRN-11-Station");

QLabel* figureLabel(QWidget* parent, const QString& name) {
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    QFont font = label->font();
    font.setPointSize(kFigurePoints);
    font.setBold(true);
    label->setFont(font);
    return label;
}

QString yieldText(const record::DaySummary& day) {
    if (day.handsets == 0)
        return QStringLiteral("–");
    return record::percentText(day.firstPassYield());
}

} // namespace

// The record of the job running, opened on the record's thread when first
// read; after a failure it is opened again on the next read, as the station
// goes on writing meanwhile.
struct StationWindow::Reader {
    record::Location location;
    std::unique_ptr<record::ProductionRecord> record;

    Today read(quint64 number);
    Today readOnce(quint64 number);
};

// The station's side, touched on the engine's thread only.
struct StationWindow::Station {
    std::shared_ptr<Running> running;
};

struct StationWindow::Today {
    quint64 number = 0;
    record::DaySummary day;
    QString problem;
};

// A job's run with what it holds on to; the run tells the window through
// the engine thread's courier, which stops carrying when the window gives
// the thread up.
struct StationWindow::Running {
    session::Invocation write;
    session::DroppedResults dropped;
    std::unique_ptr<StationTelling> telling;
    std::unique_ptr<StationRun> run;
};

// A connection to a server that went away fails the first read once the
// server is back: that read is tried again on a fresh one.
StationWindow::Today StationWindow::Reader::read(quint64 number) {
    const bool wasOpen = record != nullptr;
    Today today = readOnce(number);
    return today.problem.isEmpty() || !wasOpen ? today : readOnce(number);
}

StationWindow::Today StationWindow::Reader::readOnce(quint64 number) {
    Today today{number, {}, {}};
    today.day.day = QDate::currentDate();
    if (!record) {
        record::OpenedRecord opened =
            record::ProductionRecord::open(location, record::Access::Read);
        record = std::move(opened.record);
        today.problem = opened.refusal;
    }
    if (!record)
        return today;
    const record::ReadSummary found = record->summary({{}, today.day.day, today.day.day});
    if (!found.problem.isEmpty()) {
        record.reset();
        today.problem = found.problem;
        return today;
    }
    if (!found.days.isEmpty())
        today.day = found.days.first();
    return today;
}

StationWindow::StationWindow() : station_(std::make_shared<Station>()) {
    setObjectName(QStringLiteral("StationWindow"));
    setWindowTitle(kStationTitle);
    resize(1200, 820);
    buildMenu();

    auto* central = new QWidget(this);
    jobLabel_ = figureLabel(central, QStringLiteral("job"));
    jobLabel_->setText(QStringLiteral("Kein Auftrag geöffnet"));
    tileArea_ = new QWidget(central);
    tileArea_->setObjectName(QStringLiteral("tiles"));
    new QGridLayout(tileArea_);
    events_ = new QListWidget(central);
    events_->setObjectName(QStringLiteral("events"));
    QFont eventFont = events_->font();
    eventFont.setPointSize(kEventPoints);
    events_->setFont(eventFont);
    events_->setFocusPolicy(Qt::NoFocus);
    events_->setMaximumHeight(QFontMetrics(eventFont).lineSpacing() * 6 + 8);

    auto* layout = new QVBoxLayout(central);
    layout->addWidget(jobLabel_);
    layout->addWidget(buildFigures());
    layout->addWidget(tileArea_, 1);
    auto* eventsCaption = new QLabel(QStringLiteral("Letzte Geräte:"), central);
    layout->addWidget(eventsCaption);
    layout->addWidget(events_);
    setCentralWidget(central);
    showToday(Today{});
}

// The rows under way are completed before the record readers close, each on
// its own thread.
StationWindow::~StationWindow() {
    stopRun();
    engine_.finish(record::RecordThread::kEndDeadline);
    records_.post([reader = std::move(reader_)]() mutable { reader.reset(); });
    records_.finish(kCloseDeadline);
}

void StationWindow::buildMenu() {
    QMenu* job = menuBar()->addMenu(QStringLiteral("&Auftrag"));
    job->setObjectName(QStringLiteral("mnuAuftrag"));
    QAction* open = job->addAction(QStringLiteral("Ö&ffnen…"));
    open->setObjectName(QStringLiteral("mnuOeffnen"));
    connect(open, &QAction::triggered, this, &StationWindow::askForJob);
    QAction* quit = job->addAction(QStringLiteral("&Beenden"));
    quit->setObjectName(QStringLiteral("mnuBeenden"));
    connect(quit, &QAction::triggered, this, &QWidget::close);
}

QWidget* StationWindow::buildFigures() {
    auto* figures = new QWidget(this);
    handsets_ = figureLabel(figures, QStringLiteral("handsets"));
    passed_ = figureLabel(figures, QStringLiteral("passed"));
    failed_ = figureLabel(figures, QStringLiteral("failed"));
    yield_ = figureLabel(figures, QStringLiteral("yield"));
    auto* row = new QHBoxLayout(figures);
    row->setContentsMargins(0, 0, 0, 0);
    for (QLabel* figure : {handsets_, passed_, failed_, yield_})
        row->addWidget(figure, 1);
    return figures;
}

bool StationWindow::openJob(const QString& path) {
    const station::LoadedJob loaded = station::loadJob(path);
    if (!loaded.job) {
        messages::show(loaded.refusal, kStationTitle);
        return false;
    }
    startRun(*loaded.job);
    return true;
}

// The running job goes on until the next one has its parameter file and its
// record: a job that cannot start stops nothing, and the handsets in their
// cradles are not written again.
void StationWindow::startRun(const station::Job& job) {
    const quint64 run = ++runsAsked_;
    engine_.post([station = station_, next = makeRun(job), courier = engine_.courier(),
                  window = this, run, job] {
        next->run = std::make_unique<StationRun>(next->write, station::inputOf(job), next->dropped,
                                                 *next->telling);
        if (const std::optional<station::Refusal> refused = next->run->prepare()) {
            courier->send(window, [window, file = job.file, why = refused->why] {
                window->runRefused(file, why);
            });
            return;
        }
        StationRun* started = next->run.get();
        QObject::connect(started, &StationRun::tileChanged, started,
                         [courier, window, run](int port, const station::Tile& tile) {
                             courier->send(window, [window, run, port, tile] {
                                 window->showTile(run, port, tile);
                             });
                         });
        QObject::connect(started, &StationRun::handsetDone, started,
                         [courier, window, run](int port, const station::JobEnded& ended) {
                             courier->send(window, [window, run, port, ended] {
                                 window->handsetDone(run, port, ended);
                             });
                         });
        // The previous run completes its rows and lets its ports go first.
        station->running = next;
        courier->send(window, [window, run, job] { window->runStarted(run, job); });
        started->startCradles();
    });
}

std::shared_ptr<StationWindow::Running> StationWindow::makeRun(const station::Job& job) {
    auto running = std::make_shared<Running>();
    running->write = station::writeOf(job);
    running->write.program = record::kStationProgram;
    running->telling = std::make_unique<StationTelling>(
        [courier = engine_.courier(), window = this](const session::Said& said) {
            courier->send(window, [window, said] { window->engineSaid(said); });
        });
    return running;
}

// Told before the run's first tile, so that none is taken for the last run's.
void StationWindow::runStarted(quint64 run, const station::Job& job) {
    runShown_ = run;
    job_ = job;
    showJob(job);
    auto reader = std::make_shared<Reader>();
    reader->location = recordLocation(station::writeOf(job));
    records_.post([previous = std::move(reader_)]() mutable { previous.reset(); });
    reader_ = std::move(reader);
    readToday();
}

void StationWindow::runRefused(const QString& jobFile, const QString& why) {
    messages::show(QStringLiteral("Auftrag „%1“ nicht gestartet: %2").arg(jobFile, why),
                   kStationTitle);
}

void StationWindow::showJob(const station::Job& job) {
    setWindowTitle(QStringLiteral("%1 – %2").arg(kStationTitle, job.name));
    jobLabel_->setText(
        QStringLiteral("Auftrag: %1 (%2)").arg(job.name, QFileInfo(job.parameterFile).fileName()));
    buildTiles(job.ports);
    events_->clear();
}

void StationWindow::buildTiles(const QList<int>& ports) {
    auto* grid = static_cast<QGridLayout*>(tileArea_->layout());
    qDeleteAll(tiles_);
    tiles_.clear();
    for (int i = 0; i < ports.size(); ++i) {
        auto* tile = new StationTile(ports[i], tileArea_);
        grid->addWidget(tile, i / kTilesPerRow, i % kTilesPerRow);
        tiles_.insert(ports[i], tile);
    }
    // Every row and column the same share.
    for (int column = 0; column < grid->columnCount(); ++column)
        grid->setColumnStretch(column, 1);
    for (int row = 0; row < grid->rowCount(); ++row)
        grid->setRowStretch(row, 1);
}

void StationWindow::askForJob() {
    if (!accessCodeGiven())
        return;
    const QString folder = job_ ? QFileInfo(job_->file).absolutePath() : QString();
    const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("Auftrag öffnen"),
                                                      folder, QStringLiteral("Auftrag (*.ini)"));
    if (!path.isEmpty())
        openJob(path);
}

// Any typing but the code itself changes nothing.
bool StationWindow::accessCodeGiven() {
    QInputDialog dialog(this);
    dialog.setObjectName(QStringLiteral("accessCode"));
    dialog.setWindowTitle(QStringLiteral("Auftrag öffnen"));
    dialog.setLabelText(QStringLiteral("Zugangscode des Herstellers:"));
    dialog.setTextEchoMode(QLineEdit::Password);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    const QString typed = dialog.textValue().trimmed();
    if (numeric::isNumeric(typed) && numeric::value(typed) == accesscode::manufacturerAccessCode())
        return true;
    messages::show(QStringLiteral("Falscher Zugangscode"), kStationTitle);
    return false;
}

void StationWindow::engineSaid(const session::Said& said) {
    statusBar()->showMessage(StationTelling::lineOf(said));
}

// A failure beeps once, whether the job failed or the handset's identity
// could not be read; a failure shown again when an adapter is back is old.
void StationWindow::showTile(quint64 run, int portNumber, const station::Tile& tile) {
    using station::State;
    StationTile* shown = tiles_.value(portNumber);
    if (run != runShown_ || !shown)
        return;
    const State before = shown->tile().state;
    shown->showTile(tile);
    if (tile.state == State::Failed && before != State::Failed && before != State::NoAdapter)
        messages::beep();
}

void StationWindow::handsetDone(quint64 run, int portNumber, const station::JobEnded& ended) {
    if (run != runShown_)
        return;
    QStringList columns{QTime::currentTime().toString(QStringLiteral("HH:mm:ss")),
                        QStringLiteral("Port %1").arg(portNumber)};
    if (!ended.identity.isEmpty())
        columns << ended.identity;
    columns << station::resultText(ended);
    events_->insertItem(0, columns.join(QStringLiteral("   ")));
    while (events_->count() > kEventsShown)
        delete events_->takeItem(events_->count() - 1);
    readToday();
}

void StationWindow::readToday() {
    if (!reader_)
        return;
    records_.post([reader = reader_, number = ++readNumber_] { return reader->read(number); }, this,
                  [this](const Today& today) { showToday(today); });
}

// An earlier read that comes late is dropped: the later one counts more.
void StationWindow::showToday(const Today& today) {
    if (today.number != readNumber_)
        return;
    handsets_->setText(QStringLiteral("Geräte heute: %1").arg(today.day.handsets));
    passed_->setText(QStringLiteral("Bestanden: %1").arg(today.day.handsetsPassed));
    failed_->setText(
        QStringLiteral("Fehler: %1").arg(today.day.handsets - today.day.handsetsPassed));
    yield_->setText(QStringLiteral("Erstausbeute: %1").arg(yieldText(today.day)));
    if (!today.problem.isEmpty())
        statusBar()->showMessage(today.problem);
}

void StationWindow::closeEvent(QCloseEvent* event) {
    stopRun();
    event->accept();
}

// The rows of the jobs under way are completed before the ports go, and the
// run goes on the thread it was made on.
void StationWindow::stopRun() {
    engine_.post([station = station_] { station->running.reset(); });
}
