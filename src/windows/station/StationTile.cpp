/*
 * Draws one port's tile: a framed panel whose background and text colour follow the state, with
 * the port number, a symbol, the state's text, the device identity and a progress bar. showTile is
 * the entry point for each new state: it stores the tile, repaints, sets the texts and starts the
 * bar's timer only while writing. The bar follows the time elapsed against the tile's wireTime
 * rather than any report from the device, and stays full once that time has passed.
 */
#include "windows/station/StationTile.h"

#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>

using station::State;

namespace {

// Read from two metres: the state and the port large, the identity a little
// smaller.
constexpr int kPortPoints = 28;
constexpr int kStatePoints = 20;
constexpr int kIdentityPoints = 16;
// The bar runs from 0 to 1000, so the share of the wire time shows in tenths of a percent.
constexpr int kProgressSteps = 1000;

struct Colours {
    const char* background;
    const char* text;
};

// Hex colour strings for QColor; the return after the switch covers a value outside the listed
// states.
Colours coloursOf(State state) {
    switch (state) {
    case State::NoAdapter:
        return {"#9e9e9e", "#000000"};
    case State::Empty:
        return {"#ffffff", "#000000"};
    case State::Detected:
    case State::Writing:
        return {"#1565c0", "#ffffff"};
    case State::Waiting:
        return {"#f9a825", "#000000"};
    case State::Passed:
        return {"#2e7d32", "#ffffff"};
    case State::Failed:
        return {"#c62828", "#ffffff"};
    }
    return {"#eeeeee", "#000000"};
}

QLabel* boldLabel(QWidget* parent, const QString& name, int points) {
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    QFont font = label->font();
    font.setPointSize(points);
    font.setBold(true);
    label->setFont(font);
    label->setAlignment(Qt::AlignCenter);
    // Long reasons wrap within the tile instead of widening it.
    label->setWordWrap(true);
    return label;
}

} // namespace

StationTile::StationTile(int portNumber, QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("tile%1").arg(portNumber));
    setFrameShape(QFrame::Box);
    setLineWidth(2);
    setAutoFillBackground(true);
    setMinimumSize(260, 230);
    // The grid shares its room equally, whatever each tile says.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);

    auto* port = boldLabel(this, QStringLiteral("port"), kPortPoints);
    port->setText(QStringLiteral("Port %1").arg(portNumber));
    symbol_ = boldLabel(this, QStringLiteral("symbol"), kPortPoints);
    state_ = boldLabel(this, QStringLiteral("state"), kStatePoints);
    identity_ = boldLabel(this, QStringLiteral("identity"), kIdentityPoints);
    progress_ = new QProgressBar(this);
    progress_->setObjectName(QStringLiteral("progress"));
    progress_->setRange(0, kProgressSteps);
    progress_->setTextVisible(false);
    progress_->setMinimumHeight(18);
    // The bar keeps its place while hidden, so the tile does not jump.
    QSizePolicy policy = progress_->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    progress_->setSizePolicy(policy);
    progressTimer_ = new QTimer(this);
    progressTimer_->setInterval(kProgressStep);
    connect(progressTimer_, &QTimer::timeout, this, &StationTile::moveProgress);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(port);
    layout->addWidget(symbol_);
    layout->addWidget(state_, 1);
    layout->addWidget(identity_);
    layout->addWidget(progress_);
    // A default-constructed Tile sets the first colours and texts, and with them whether the bar
    // shows.
    showTile(station::Tile{});
}

void StationTile::showTile(const station::Tile& tile) {
    tile_ = tile;
    paintState(tile.state);
    symbol_->setText(symbol(tile.state));
    state_->setText(stateText(tile));
    identity_->setText(tile.identity);
    // Every call while writing restarts the clock and the bar from zero, even when the state was
    // already Writing.
    if (tile.state == State::Writing)
        startProgress(tile.wireTime);
    else
        progressTimer_->stop();
    progress_->setVisible(tile.state == State::Writing);
}

QString StationTile::stateText(const station::Tile& tile) {
    switch (tile.state) {
    case State::NoAdapter:
        return QStringLiteral("Kein Adapter");
    case State::Empty:
        return QStringLiteral("Kein Gerät");
    case State::Detected:
        return QStringLiteral("Gerät erkannt");
    case State::Writing:
        return QStringLiteral("Wird geschrieben …");
    case State::Waiting:
        return station::kWaitingForRecord;
    case State::Passed:
        return QStringLiteral("Fertig – Gerät entnehmen");
    case State::Failed:
        return station::failedText(tile.reason);
    }
    return {};
}

QString StationTile::symbol(State state) {
    switch (state) {
    case State::NoAdapter:
        return QStringLiteral("⚠");
    case State::Empty:
        return QStringLiteral("–");
    case State::Detected:
        return QStringLiteral("●");
    case State::Writing:
        return QStringLiteral("…");
    case State::Waiting:
        return QStringLiteral("◷");
    case State::Passed:
        return QStringLiteral("✔");
    case State::Failed:
        return QStringLiteral("✖");
    }
    return {};
}

void StationTile::paintState(State state) {
    const Colours colours = coloursOf(state);
    QPalette palette = this->palette();
    // The Window role fills the background only because autoFillBackground is set in the
    // constructor.
    palette.setColor(QPalette::Window, QColor(QString::fromLatin1(colours.background)));
    palette.setColor(QPalette::WindowText, QColor(QString::fromLatin1(colours.text)));
    setPalette(palette);
}

void StationTile::startProgress(std::chrono::milliseconds wireTime) {
    wireTime_ = wireTime;
    writing_.start();
    progress_->setValue(0);
    progressTimer_->start();
}

void StationTile::moveProgress() {
    const auto elapsed = std::chrono::milliseconds(writing_.elapsed());
    // A wire time of zero or less counts as done at once. With 1500 ms elapsed of 6000 ms, the
    // share is 0.25 and the value 250; past 6000 ms the share is capped at 1, so the bar stays
    // full until the state changes.
    const double share =
        wireTime_.count() > 0 ? double(elapsed.count()) / double(wireTime_.count()) : 1.0;
    progress_->setValue(int(std::min(share, 1.0) * kProgressSteps));
}
