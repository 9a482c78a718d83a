#pragma once

#include "link/TrafficLog.h"

#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTimer>

#include <chrono>

// The traffic box WTxD: shows the text of a TrafficLog and follows it, with
// the caret at the end so the newest line is in view. Changes are collected
// and applied together (within 30 ms of a first line, every 200 ms while
// lines keep coming), so a burst of lines costs one removal at
// the front, one insertion at the end and one repaint instead of one per
// line. The box stays editable; what the user types there is replaced by the
// log's text with the next change.
class TrafficView : public QPlainTextEdit {
    Q_OBJECT

public:
    explicit TrafficView(TrafficLog& log, QWidget* parent = nullptr);

private:
    void collect(const wire::BoundedText::Change& change);
    void clearAll();
    void applyPending();
    std::chrono::milliseconds nextRedrawDelay() const;
    void replaceWithLogText(QTextCursor& cursor);
    void removeFrontAndAppend(QTextCursor& cursor);
    void moveCaretToEnd();
    void forgetPending();
    qsizetype documentPositions() const;

    QPointer<TrafficLog> log_;
    QTimer applyTimer_;
    QElapsedTimer lastDrawn_;
    QString pendingAppended_;
    qsizetype pendingRemovedPositions_ = 0;
    // The document no longer matches the text the changes are counted
    // against (too much removed, or edited by the user): show the whole
    // text of the log once instead.
    bool wholeTextNeeded_ = false;
    bool mirroring_ = false;
};
