#include "trace/TrafficView.h"

#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <chrono>

using namespace std::chrono_literals;

namespace {

// Lines arriving within this time are drawn together: a reply shows at
// once to the eye, and a burst costs one drawing.
constexpr auto kFirstRedraw = 30ms;
// While lines keep coming, the box is drawn no more often than this. Drawing
// costs about a millisecond however few lines changed, and a handset's trace
// sends a line every couple of milliseconds at 115200 baud: five drawings a
// second follow the stream well enough and keep the box from costing more
// than reading the line does.
constexpr auto kStreamRedrawGap = 200ms;

} // namespace

TrafficView::TrafficView(TrafficLog& log, QWidget* parent) : QPlainTextEdit(parent), log_(&log) {
    setObjectName(QStringLiteral("WTxD"));
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QPalette white = palette();
    white.setColor(QPalette::Base, Qt::white);
    setPalette(white);
    // Every mirrored line would stay in the undo history, without bound.
    document()->setUndoRedoEnabled(false);

    applyTimer_.setSingleShot(true);
    connect(&applyTimer_, &QTimer::timeout, this, &TrafficView::applyPending);
    connect(&log, &TrafficLog::appended, this, &TrafficView::collect);
    connect(&log, &TrafficLog::cleared, this, &TrafficView::clearAll);
    connect(document(), &QTextDocument::contentsChange, this, [this] {
        if (!mirroring_)
            wholeTextNeeded_ = true;
    });

    wholeTextNeeded_ = true;
    applyPending();
}

void TrafficView::collect(const wire::BoundedText::Change& change) {
    if (!wholeTextNeeded_) {
        pendingRemovedPositions_ += change.removedDocumentPositions;
        // Removing reaches into lines not shown yet: the log's text is
        // shorter than what would have to be replayed.
        if (pendingRemovedPositions_ > documentPositions()) {
            wholeTextNeeded_ = true;
            pendingAppended_.clear();
        } else {
            pendingAppended_ += change.appended;
        }
    }
    // Not restarted by later lines, so a steady stream is still drawn.
    if (!applyTimer_.isActive())
        applyTimer_.start(nextRedrawDelay());
}

std::chrono::milliseconds TrafficView::nextRedrawDelay() const {
    if (!lastDrawn_.isValid())
        return kFirstRedraw;
    const auto sinceDrawn = std::chrono::milliseconds(lastDrawn_.elapsed());
    return std::max<std::chrono::milliseconds>(kFirstRedraw, kStreamRedrawGap - sinceDrawn);
}

void TrafficView::clearAll() {
    applyTimer_.stop();
    forgetPending();
    mirroring_ = true;
    QTextCursor cursor(document());
    cursor.select(QTextCursor::Document);
    cursor.removeSelectedText();
    mirroring_ = false;
}

// Removing and appending stay two separate edits: as one, the document would
// report the whole text changed and every line shown would be laid out again.
void TrafficView::applyPending() {
    if (!log_)
        return;
    setUpdatesEnabled(false);
    mirroring_ = true;
    QTextCursor cursor(document());
    if (wholeTextNeeded_)
        replaceWithLogText(cursor);
    else
        removeFrontAndAppend(cursor);
    mirroring_ = false;
    forgetPending();
    moveCaretToEnd();
    setUpdatesEnabled(true);
    lastDrawn_.start();
}

void TrafficView::replaceWithLogText(QTextCursor& cursor) {
    cursor.select(QTextCursor::Document);
    cursor.insertText(log_->text());
}

void TrafficView::removeFrontAndAppend(QTextCursor& cursor) {
    if (pendingRemovedPositions_ > 0) {
        cursor.setPosition(int(pendingRemovedPositions_), QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
    }
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(pendingAppended_);
}

void TrafficView::moveCaretToEnd() {
    QTextCursor caret = textCursor();
    caret.movePosition(QTextCursor::End);
    setTextCursor(caret);
}

void TrafficView::forgetPending() {
    pendingAppended_.clear();
    pendingRemovedPositions_ = 0;
    wholeTextNeeded_ = false;
}

// Characters and block breaks, the unit in which a change counts what to
// remove.
qsizetype TrafficView::documentPositions() const {
    return document()->characterCount() - 1;
}
