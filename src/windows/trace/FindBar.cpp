/*
 * Searches the traffic view's plain text for the typed term and marks each hit with an extra
 * selection. It keeps the start offset of every match in starts_ and the index of the current
 * match in current_. Typing, the arrow buttons, Enter and Shift+Enter all end in goTo, which
 * selects the chosen match in the view and repaints the marks and the count. searchAgain rebuilds
 * starts_ whenever the view signals mirrored, and uses currentMatch_, which the document moves
 * along with its edits, to find that match again among the new offsets; dismiss clears all of this
 * state and the view's marks.
 */
#include "windows/trace/FindBar.h"

#include "windows/trace/TextMatches.h"
#include "windows/trace/TrafficView.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTextDocument>
#include <QToolButton>

namespace {

// Makes a flat tool button parented to the bar, so it is deleted with the bar.
QToolButton* button(QWidget* parent, const QString& name, const QString& caption,
                    const QString& tip) {
    auto* made = new QToolButton(parent);
    made->setObjectName(name);
    made->setText(caption);
    made->setToolTip(tip);
    made->setAutoRaise(true);
    return made;
}

QTextCharFormat background(const QColor& colour) {
    QTextCharFormat format;
    format.setBackground(colour);
    return format;
}

} // namespace

FindBar::FindBar(TrafficView& view, QWidget* parent)
    : QWidget(parent), view_(view), term_(new QLineEdit(this)), count_(new QLabel(this)) {
    setObjectName(QStringLiteral("suchLeiste"));
    term_->setObjectName(QStringLiteral("suchText"));
    term_->setPlaceholderText(QStringLiteral("Suchen"));
    // With this filter, eventFilter sees Enter, Shift+Enter and Escape before the line edit
    // handles them itself.
    term_->installEventFilter(this);
    count_->setObjectName(QStringLiteral("suchTreffer"));
    // Reserves the width of the text "Keine Treffer", so the row's layout does not jump as the
    // count's text changes length.
    count_->setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("Keine Treffer")));
    auto* previous = button(this, QStringLiteral("suchZurueck"), QStringLiteral("▲"),
                            QStringLiteral("Vorheriger Treffer (Umschalt+Eingabe)"));
    auto* next = button(this, QStringLiteral("suchWeiter"), QStringLiteral("▼"),
                        QStringLiteral("Nächster Treffer (Eingabe)"));
    auto* shut = button(this, QStringLiteral("suchSchliessen"), QStringLiteral("✕"),
                        QStringLiteral("Suche schließen (Esc)"));

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(2, 2, 2, 2);
    row->setSpacing(4);
    row->addWidget(term_, 1);
    row->addWidget(previous);
    row->addWidget(next);
    row->addWidget(count_);
    row->addWidget(shut);

    connect(term_, &QLineEdit::textChanged, this, &FindBar::termChanged);
    connect(previous, &QToolButton::clicked, this, &FindBar::findPrevious);
    connect(next, &QToolButton::clicked, this, &FindBar::findNext);
    connect(shut, &QToolButton::clicked, this, &FindBar::dismiss);
    // New text in the view is searched only while the bar is shown; a hidden bar holds no matches.
    connect(&view_, &TrafficView::mirrored, this, [this] {
        if (isVisible())
            searchAgain();
    });
    hide();
}

void FindBar::open() {
    show();
    term_->setFocus();
    term_->selectAll();
    // Searches at once, so reopening the bar with the old term marks its matches in the view's
    // present text.
    searchAgain();
}

void FindBar::dismiss() {
    if (isHidden())
        return;
    hide();
    // The matches and the current one are forgotten, so the next open starts without a current
    // match and searchAgain carries no old one over.
    starts_.clear();
    current_ = -1;
    currentMatch_ = QTextCursor();
    view_.setExtraSelections({});
    view_.setFocus();
    // Lets the owner lay the view out again without the bar.
    Q_EMIT closed();
}

void FindBar::findNext() {
    // The new index comes from textmatches::step on the current index and the number of matches;
    // goTo treats a negative result as no match.
    goTo(textmatches::step(current_, int(starts_.size()), true));
}

void FindBar::findPrevious() {
    goTo(textmatches::step(current_, int(starts_.size()), false));
}

bool FindBar::eventFilter(QObject* watched, QEvent* event) {
    // Only key presses in the term field are taken; every other event goes its usual way.
    if (watched != term_ || event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    switch (key->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (key->modifiers() & Qt::ShiftModifier)
            findPrevious();
        else
            findNext();
        // Returning true keeps the line edit from seeing the key.
        return true;
    case Qt::Key_Escape:
        dismiss();
        return true;
    default:
        return QWidget::eventFilter(watched, event);
    }
}

// Typing looks for the term from the caret on, as the user reads.
void FindBar::termChanged() {
    // The old current match is dropped first, so searchAgain sees hadCurrent as false and does not
    // fall back to the first match.
    current_ = -1;
    currentMatch_ = QTextCursor();
    searchAgain();
    // The caret's selection start is the place textmatches::nearest looks forward from.
    goTo(textmatches::nearest(starts_, view_.textCursor().selectionStart(), true));
}

// The box's text changed or the term did. The current match keeps its place
// among the others; when it was trimmed away, the first one left is current.
void FindBar::searchAgain() {
    // Each search covers the whole document's plain text, so the offsets in starts_ are positions
    // in that text, which matchCursor turns back into cursor positions.
    starts_ = textmatches::findAll(view_.document()->toPlainText(), term_->text());
    const bool hadCurrent = current_ >= 0;
    // currentMatch_ has moved with the edits; if it still spans the term's length and starts at
    // one of the new offsets, that offset's index becomes current.
    current_ = indexOfCurrentMatch();
    // Only a current match that was lost falls back to the first; with none before, none is
    // chosen, and with no matches current_ stays -1.
    if (current_ < 0 && hadCurrent && !starts_.isEmpty()) {
        current_ = 0;
        currentMatch_ = matchCursor(0);
    }
    showMatches();
}

void FindBar::goTo(int index) {
    current_ = index;
    // A negative index clears currentMatch_ and leaves the view's caret where it is.
    currentMatch_ = index >= 0 ? matchCursor(index) : QTextCursor();
    // Selecting the match in the view also moves the caret there, so a changed term is searched
    // from this match on.
    if (index >= 0)
        view_.setTextCursor(currentMatch_);
    showMatches();
}

QTextCursor FindBar::matchCursor(int index) const {
    QTextCursor cursor(view_.document());
    cursor.setPosition(int(starts_.at(index)));
    // The selection runs from the start to the start plus the term's length: a match at 50 of
    // "ERROR" selects 50 to 55.
    cursor.setPosition(int(starts_.at(index) + term_->text().size()), QTextCursor::KeepAnchor);
    return cursor;
}

int FindBar::indexOfCurrentMatch() const {
    // A null cursor, or one whose span no longer has the term's length because an edit cut into it
    // or the term changed, stands for no match.
    if (currentMatch_.isNull() ||
        currentMatch_.selectionEnd() - currentMatch_.selectionStart() != term_->text().size())
        return -1;
    // indexOf gives -1 when the start is no longer among the offsets.
    return int(starts_.indexOf(currentMatch_.selectionStart()));
}

// Every match light yellow, the current one orange.
void FindBar::showMatches() {
    // Static, so both formats are built once and shared by every call.
    static const QTextCharFormat match = background(QColor(255, 240, 120));
    static const QTextCharFormat current = background(QColor(255, 150, 50));
    QList<QTextEdit::ExtraSelection> marks;
    marks.reserve(starts_.size());
    for (int index = 0; index < starts_.size(); ++index)
        marks.append({matchCursor(index), index == current_ ? current : match});
    view_.setExtraSelections(marks);
    count_->setText(textmatches::countText(current_, starts_.size(), !term_->text().isEmpty()));
}
