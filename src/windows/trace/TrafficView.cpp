#include "windows/trace/TrafficView.h"

#include "windows/trace/CachedScrollBar.h"

#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <chrono>

using namespace std::chrono_literals;

namespace {

// Lines arriving within this time are drawn together: a reply shows at
// once to the eye, and a burst costs one drawing.
constexpr auto kFirstRedraw = 30ms;
// While lines keep coming, the box is drawn no more often than this. A
// handset's trace sends a line every few milliseconds at 115200 baud: five
// drawings a second follow the stream well enough and keep the box from
// costing more than reading the lines does.
constexpr auto kStreamRedrawGap = 200ms;
// A stream that replaces every line in view from one drawing to the next
// leaves nothing to read in between: drawn less often, each page stays long
// enough for a glance, and the flood costs two fifths of the drawing.
constexpr auto kFloodRedrawGap = 500ms;

} // namespace

TrafficView::TrafficView(TrafficLog& log, QWidget* parent)
    : QPlainTextEdit(parent), log_(&log),
      newLinesHint_(new QPushButton(QStringLiteral("Neue Zeilen ↓"), this)) {
    setObjectName(QStringLiteral("WTxD"));
    setVerticalScrollBar(new CachedScrollBar(Qt::Vertical, this));
    setHorizontalScrollBar(new CachedScrollBar(Qt::Horizontal, this));
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QPalette white = palette();
    white.setColor(QPalette::Base, Qt::white);
    setPalette(white);
    // The traffic is Latin-1 text: laid out without shaping, a redraw of the
    // box costs a fraction of what it would.
    QFont plain = font();
    plain.setStyleStrategy(QFont::PreferNoShaping);
    setFont(plain);
    // Every mirrored line would stay in the undo history, without bound.
    document()->setUndoRedoEnabled(false);

    newLinesHint_->setObjectName(QStringLiteral("neueZeilen"));
    newLinesHint_->setCursor(Qt::PointingHandCursor);
    newLinesHint_->hide();
    connect(newLinesHint_, &QPushButton::clicked, this, &TrafficView::scrollToNewest);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        if (followsNewLines())
            newLinesHint_->hide();
    });

    applyTimer_.setSingleShot(true);
    connect(&applyTimer_, &QTimer::timeout, this, &TrafficView::applyPending);
    connect(&log, &TrafficLog::appended, this, &TrafficView::scheduleRedraw);
    connect(&log, &TrafficLog::cleared, this, &TrafficView::clearAll);
    connect(document(), &QTextDocument::contentsChange, this, [this] {
        if (!mirroring_) {
            wholeTextNeeded_ = true;
            editedByUser_ = true;
        }
    });

    wholeTextNeeded_ = true;
    applyPending();
}

// Text selected at the bottom counts as reading too: following would take
// the selection away before the user could copy it.
bool TrafficView::followsNewLines() const {
    return verticalScrollBar()->value() >= verticalScrollBar()->maximum() &&
           !textCursor().hasSelection();
}

void TrafficView::scrollToNewest() {
    moveCaretToEnd();
    newLinesHint_->hide();
}

void TrafficView::resizeEvent(QResizeEvent* event) {
    QPlainTextEdit::resizeEvent(event);
    placeNewLinesHint();
}

// Bottom right over the text, clear of the scroll bars.
void TrafficView::placeNewLinesHint() {
    const QSize size = newLinesHint_->sizeHint();
    const QRect area = viewport()->geometry();
    newLinesHint_->setGeometry(area.right() - size.width() - 4, area.bottom() - size.height() - 4,
                               size.width(), size.height());
}

// Not restarted by later lines, so a steady stream is still drawn.
void TrafficView::scheduleRedraw() {
    if (!applyTimer_.isActive())
        applyTimer_.start(nextRedrawDelay());
}

std::chrono::milliseconds TrafficView::nextRedrawDelay() const {
    if (!lastDrawn_.isValid())
        return kFirstRedraw;
    const auto sinceDrawn = std::chrono::milliseconds(lastDrawn_.elapsed());
    const auto gap = pageReplacedLastTime_ ? kFloodRedrawGap : kStreamRedrawGap;
    return std::max<std::chrono::milliseconds>(kFirstRedraw, gap - sinceDrawn);
}

int TrafficView::linesInView() const {
    return viewport()->height() / std::max(1, fontMetrics().lineSpacing());
}

void TrafficView::clearAll() {
    applyTimer_.stop();
    remember(QString());
    mirroring_ = true;
    QTextCursor cursor(document());
    cursor.select(QTextCursor::Document);
    cursor.removeSelectedText();
    mirroring_ = false;
    newLinesHint_->hide();
    Q_EMIT mirrored();
}

// Removing and appending stay two separate edits: as one, the document would
// report the whole text changed and every line shown would be laid out again.
// Appending comes first, so the lines at the bottom are laid out once, for
// the new text only. Scrolled up, the first line shown moves up by the lines
// removed in front, so the same text stays in view.
void TrafficView::applyPending() {
    if (!log_)
        return;
    const QString text = log_->text();
    const wire::Mirroring step =
        wholeTextNeeded_ ? wire::Mirroring::whole()
                         : wire::mirroring(shown_, text, log_->appendedTotal() - shownTotal_);
    const bool follow = followsNewLines() || editedByUser_;
    const int firstShown = verticalScrollBar()->value();
    // Numbers, not a cursor: a cursor moves along with the edits.
    const bool keepsSelection = !step.wholeText && textCursor().hasSelection();
    const int anchor = textCursor().anchor() - int(step.removedDocumentPositions);
    const int position = textCursor().position() - int(step.removedDocumentPositions);
    int removedLines = 0;
    mirroring_ = true;
    QTextCursor cursor(document());
    if (step.wholeText)
        replaceWithLogText(cursor, text);
    else
        removedLines = removeFrontAndAppend(cursor, step);
    mirroring_ = false;
    pageReplacedLastTime_ =
        !step.wholeText && step.appended.count(u'\n') >= std::max(1, linesInView());
    remember(text);
    if (follow) {
        moveCaretToEnd();
        newLinesHint_->hide();
    } else {
        if (keepsSelection)
            keepSelection(anchor, position);
        verticalScrollBar()->setValue(std::max(0, firstShown - removedLines));
        placeNewLinesHint();
        newLinesHint_->show();
    }
    lastDrawn_.start();
    Q_EMIT mirrored();
}

// A selection that reaches the end would take in the lines inserted there:
// it keeps to the text the user selected, less what was trimmed in front.
void TrafficView::keepSelection(int anchor, int position) {
    QTextCursor selection = textCursor();
    if (selection.anchor() == std::max(0, anchor) && selection.position() == std::max(0, position))
        return;
    selection.setPosition(std::max(0, anchor));
    selection.setPosition(std::max(0, position), QTextCursor::KeepAnchor);
    setTextCursor(selection);
}

void TrafficView::replaceWithLogText(QTextCursor& cursor, const QString& text) {
    cursor.select(QTextCursor::Document);
    cursor.insertText(text);
}

// Returns the number of whole lines removed in front.
int TrafficView::removeFrontAndAppend(QTextCursor& cursor, const wire::Mirroring& step) {
    const int removedLines =
        document()->findBlock(int(step.removedDocumentPositions)).blockNumber();
    if (!step.appended.isEmpty()) {
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(step.appended.toString());
    }
    if (step.removedDocumentPositions > 0) {
        cursor.setPosition(0);
        cursor.setPosition(int(step.removedDocumentPositions), QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
    }
    return removedLines;
}

// A caret already at the end stays there as lines are inserted behind it:
// then scrolling down is all there is to do, without laying out the lines
// again to find the caret. Scrolled fully down, not just far enough to show
// the caret, so the next lines are followed too.
void TrafficView::moveCaretToEnd() {
    const QTextCursor caret = textCursor();
    if (!caret.atEnd() || caret.hasSelection()) {
        QTextCursor end = caret;
        end.movePosition(QTextCursor::End);
        setTextCursor(end);
    }
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

void TrafficView::remember(const QString& text) {
    shown_ = text;
    shownTotal_ = log_ ? log_->appendedTotal() : 0;
    wholeTextNeeded_ = false;
    editedByUser_ = false;
}
