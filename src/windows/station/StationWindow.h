#pragma once

#include "engine/record/RecordThread.h"
#include "engine/record/Summary.h"
#include "engine/session/Invocation.h"
#include "engine/session/Results.h"
#include "engine/station/Job.h"
#include "engine/station/StationRun.h"

#include <QMainWindow>
#include <QMap>

#include <chrono>
#include <memory>
#include <optional>

class QLabel;
class QListWidget;
class StationTile;

// The station window for the line operator: a tile per cradle of the job,
// today's figures from the production record, and the last handsets done.
// It shows what the station's run tells and nothing of its own; the run goes
// on without anyone at the window. Opening another job is for the engineer:
// it asks for the manufacturer's access code first.
//
// The station's run (its cradles, sessions and record) lives on a thread of
// its own, since a session waits for the record to commit its rows; today's
// figures are read on another, at the start and after each handset. A
// server that is slow or away never holds up the window.
class StationWindow : public QMainWindow {
    Q_OBJECT

public:
    static constexpr int kEventsShown = 10;
    // How long closing the window waits for a read under way.
    static constexpr std::chrono::milliseconds kCloseDeadline{200};

    StationWindow();
    ~StationWindow() override;

    // Loads the job and hands it to the station in place of the one
    // running. A job file that is refused is said in a message box at once,
    // a job that cannot start (its parameter file or record) once the station
    // knows; either changes nothing.
    bool openJob(const QString& path);
    // "Auftrag → Öffnen…": the access code, then the job file.
    void askForJob();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    struct Reader;
    struct Today;
    struct Running;
    struct Station;

    void buildMenu();
    QWidget* buildFigures();
    void showJob(const station::Job& job);
    void buildTiles(const QList<int>& ports);
    void startRun(const station::Job& job);
    void runStarted(quint64 run, const station::Job& job);
    void runRefused(const QString& jobFile, const QString& why);
    std::shared_ptr<Running> makeRun(const station::Job& job);
    bool accessCodeGiven();
    void engineSaid(const session::Said& said);
    void showTile(quint64 run, int portNumber, const station::Tile& tile);
    void handsetDone(quint64 run, int portNumber, const station::JobEnded& ended);
    void readToday();
    void showToday(const Today& today);
    void stopRun();

    QLabel* jobLabel_;
    QLabel* handsets_;
    QLabel* passed_;
    QLabel* failed_;
    QLabel* yield_;
    QWidget* tileArea_;
    QListWidget* events_;
    QMap<int, StationTile*> tiles_;
    // The job running; what an earlier run still tells is stale.
    std::optional<station::Job> job_;
    quint64 runsAsked_ = 0;
    quint64 runShown_ = 0;
    record::RecordThread records_;
    // The open record; only the jobs on records_ use it.
    std::shared_ptr<Reader> reader_;
    quint64 readNumber_ = 0;
    // The run's thread; it ends first, so the rows under way are completed
    // while the record readers still wait.
    record::RecordThread engine_{QStringLiteral("station")};
    std::shared_ptr<Station> station_;
};
