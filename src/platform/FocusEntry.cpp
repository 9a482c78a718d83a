#include "platform/FocusEntry.h"

#include <QApplication>
#include <QFocusEvent>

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

bool FocusEntry::isMember(const QObject* object) const {
    return std::any_of(members_.cbegin(), members_.cend(),
                       [object](const QPointer<QWidget>& member) { return member == object; });
}

bool FocusEntry::eventFilter(QObject* watched, QEvent* event) {
    if (!isMember(watched))
        return false;
    if (event->type() == QEvent::FocusIn) {
        const auto& focus = static_cast<const QFocusEvent&>(*event);
        if (movedByUser(focus) && !std::exchange(inside_, true))
            entered_();
    } else if (event->type() == QEvent::FocusOut) {
        const auto& focus = static_cast<const QFocusEvent&>(*event);
        // By the time a member loses the focus, the focus widget is the new one.
        if (movedByUser(focus) && !isMember(QApplication::focusWidget()))
            inside_ = false;
    }
    return false;
}
