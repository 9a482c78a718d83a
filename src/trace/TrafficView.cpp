#include "trace/TrafficView.h"

#include <QTextCursor>
#include <QTextDocument>

#include <chrono>

using namespace std::chrono_literals;

namespace {

// Lines arriving within this time are drawn together. Drawing the box costs
// about a millisecond however few lines changed, and a serial adapter may
// report every few bytes: this bounds the cost at any data rate, and the
// delay goes unnoticed.
constexpr auto kRedrawInterval = 30ms;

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
    applyTimer_.setInterval(kRedrawInterval);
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
        applyTimer_.start();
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
