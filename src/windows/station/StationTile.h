#pragma once

#include "engine/station/Cradle.h"

#include <QElapsedTimer>
#include <QFrame>

class QLabel;
class QProgressBar;
class QTimer;

// One cradle as the line operator sees it from across the bench: the port
// number, a symbol and the state in words on the state's colour (so that no
// one needs to tell the colours apart), the handset's identity, and while the
// record goes out a bar that fills over the time it takes on the line.
class StationTile : public QFrame {
    Q_OBJECT

public:
    // How often the bar moves while the record goes out.
    static constexpr std::chrono::milliseconds kProgressStep{100};

    StationTile(int portNumber, QWidget* parent = nullptr);

    void showTile(const station::Tile& tile);
    const station::Tile& tile() const { return tile_; }

    static QString stateText(const station::Tile& tile);
    static QString symbol(station::State state);

private:
    void paintState(station::State state);
    void startProgress(std::chrono::milliseconds wireTime);
    void moveProgress();

    QLabel* symbol_;
    QLabel* state_;
    QLabel* identity_;
    QProgressBar* progress_;
    QTimer* progressTimer_;
    station::Tile tile_;
    QElapsedTimer writing_;
    std::chrono::milliseconds wireTime_{0};
};
