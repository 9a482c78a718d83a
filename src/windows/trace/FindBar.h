#pragma once

#include <QTextCursor>
#include <QWidget>

class QLabel;
class QLineEdit;
class TrafficView;

// The search bar under the traffic box: highlights every match of the term,
// steps to the next (Enter, "▼") or previous one (Shift+Enter, "▲") and
// counts them ("3 von 17"). Matches are looked for again whenever the box
// shows new lines; the match stepped to stays the current one while lines
// are trimmed in front of it. Escape closes the bar.
class FindBar : public QWidget {
    Q_OBJECT

public:
    FindBar(TrafficView& view, QWidget* parent);

    void open();
    void dismiss();
    void findNext();
    void findPrevious();

Q_SIGNALS:
    void closed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void termChanged();
    void searchAgain();
    void goTo(int index);
    QTextCursor matchCursor(int index) const;
    int indexOfCurrentMatch() const;
    void showMatches();

    TrafficView& view_;
    QLineEdit* term_;
    QLabel* count_;
    QList<qsizetype> starts_;
    int current_ = -1;
    // Follows the current match through the box's edits.
    QTextCursor currentMatch_;
};
