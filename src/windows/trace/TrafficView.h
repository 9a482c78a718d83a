#pragma once

#include "engine/link/TrafficLog.h"

#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTimer>

#include <chrono>

class QPushButton;

// The traffic box WTxD: shows the text of a TrafficLog. New lines are shown
// together (within 30 ms of a first line, every 200 ms while lines keep
// coming, every 500 ms while each drawing brings more lines than the box
// shows): a burst of lines costs one removal at the front, one insertion at
// the end and one repaint instead of one per line, and a line that arrives
// costs the box nothing but a look at its timer.
//
// Scrolled to the bottom, the box follows new lines with the caret at the
// end. Scrolled up (or with text selected), it keeps the lines the user reads
// in place and shows the hint "Neue Zeilen ↓", which jumps to the end. The box stays editable; what
// the user types there is replaced by the log's text with the next change,
// and the box goes back to the end.
class TrafficView : public QPlainTextEdit {
    Q_OBJECT

public:
    explicit TrafficView(TrafficLog& log, QWidget* parent = nullptr);

    // Scrolled to the newest line: new lines keep it there.
    bool followsNewLines() const;
    void scrollToNewest();

Q_SIGNALS:
    // The box shows the log's text again, after a burst or a clearing.
    void mirrored();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void scheduleRedraw();
    void clearAll();
    void applyPending();
    std::chrono::milliseconds nextRedrawDelay() const;
    int linesInView() const;
    void replaceWithLogText(QTextCursor& cursor, const QString& text);
    int removeFrontAndAppend(QTextCursor& cursor, const wire::Mirroring& step);
    void moveCaretToEnd();
    void keepSelection(int anchor, int position);
    void remember(const QString& text);
    void placeNewLinesHint();

    QPointer<TrafficLog> log_;
    QTimer applyTimer_;
    QElapsedTimer lastDrawn_;
    // The log's text as the box last showed it, and how many characters had
    // been appended to the log by then.
    QString shown_;
    qint64 shownTotal_ = 0;
    // Edited by the user: the document no longer matches shown_, so the
    // whole text of the log is shown once instead.
    bool wholeTextNeeded_ = false;
    bool editedByUser_ = false;
    bool mirroring_ = false;
    // The last drawing brought at least a page of new lines.
    bool pageReplacedLastTime_ = false;
    QPushButton* newLinesHint_;
};
