#pragma once

#include "engine/record/RecordThread.h"
#include "engine/record/Summary.h"
#include "engine/session/Invocation.h"
#include "engine/session/ResultOutput.h"
#include "engine/station/Job.h"
#include "engine/station/StationRun.h"
#include "windows/station/MessageStream.h"

#include <QMainWindow>
#include <QMap>

#include <chrono>
#include <memory>

class QLabel;
class QListWidget;
class StationTile;

// The station window for the line operator: a tile per cradle of the job,
// today's figures from the production record, and the last handsets done.
// It shows what the station's run tells and nothing of its own; the run goes
// on without anyone at the window. Opening another job is for the engineer:
// it asks for the manufacturer's access code first.
//
// The record is read on a thread of its own, at the start and after each
// handset, so a server that is slow or away never holds up the window.
class StationWindow : public QMainWindow {
    Q_OBJECT

public:
    static constexpr int kEventsShown = 10;
    // How long closing the window waits for a read under way.
    static constexpr std::chrono::milliseconds kCloseDeadline{200};

    StationWindow();
    ~StationWindow() override;

    // Loads the job and runs it in place of the one running; a job that is
    // refused, or that cannot start, is said in a message box and changes
    // nothing.
    bool openJob(const QString& path);
    // "Auftrag → Öffnen…": the access code, then the job file.
    void askForJob();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    struct Reader;
    struct Today;
    struct Running;

    void buildMenu();
    QWidget* buildFigures();
    void buildTiles(const QList<int>& ports);
    bool startRun(const station::Job& job);
    bool accessCodeGiven();
    void showTile(int portNumber, const station::Tile& tile);
    void handsetDone(int portNumber, const station::JobEnded& ended);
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
    // The engine's last message, without its "krn-pp: ".
    QString lastMessage_;
    MessageStream messages_;
    std::unique_ptr<Running> running_;
    record::RecordThread records_;
    // The open record; only the jobs on records_ use it.
    std::shared_ptr<Reader> reader_;
    quint64 readNumber_ = 0;
};
