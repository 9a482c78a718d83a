#include "windows/controls/FocusEntry.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFocusEvent>
#include <QTimer>

namespace {

// Focus that comes back with the window, or leaves with a popup or a box
// opening over it, moves nowhere as far as the user is concerned.
bool movedByUser(const QFocusEvent& event) {
    return event.reason() != Qt::ActiveWindowFocusReason && event.reason() != Qt::PopupFocusReason;
}

} // namespace

FocusEntry::FocusEntry(const QList<QWidget*>& members, std::function<void()> entered,
                       QObject* parent)
    : QObject(parent), entered_(std::move(entered)) {
    for (QWidget* member : members) {
        members_.append(member);
        member->installEventFilter(this);
    }
}

bool FocusEntry::clickEnteredTheGroup() const {
    return enteringPress_ == presses_;
}

bool FocusEntry::isMember(const QObject* object) const {
    return std::any_of(members_.cbegin(), members_.cend(),
                       [object](const QPointer<QWidget>& member) { return member == object; });
}

bool FocusEntry::eventFilter(QObject* watched, QEvent* event) {
    if (!isMember(watched))
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        ++presses_;
        break;
    case QEvent::FocusIn:
        if (movedByUser(static_cast<const QFocusEvent&>(*event)) && !std::exchange(inside_, true))
            focusEntered();
        break;
    case QEvent::FocusOut:
        // By the time a member loses the focus, the focus widget is the new one.
        if (movedByUser(static_cast<const QFocusEvent&>(*event)) &&
            !isMember(QApplication::focusWidget()))
            inside_ = false;
        break;
    default:
        break;
    }
    return false;
}

// A click gives the focus before its press reaches the button.
void FocusEntry::focusEntered() {
    const bool byPress = QApplication::mouseButtons() != Qt::NoButton;
    enteringPress_ = byPress ? std::optional(presses_ + 1) : std::nullopt;
    entered_();
    if (byPress)
        QTimer::singleShot(0, this, &FocusEntry::releaseButtonsLeftDown);
}

// A message box shown on entry takes the release of the press that entered:
// the button would stay drawn pressed.
void FocusEntry::releaseButtonsLeftDown() {
    if (QApplication::mouseButtons() != Qt::NoButton)
        return;
    for (const QPointer<QWidget>& member : members_) {
        if (auto* button = qobject_cast<QAbstractButton*>(member.data()))
            button->setDown(false);
    }
}
