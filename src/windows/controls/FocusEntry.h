#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

// Tells when the input focus enters a group of controls from elsewhere: by a
// click, the keyboard or code. The window becoming active again (after a
// message box, say) is no entry, nor is a move from one member to another.
class FocusEntry : public QObject {
public:
    FocusEntry(const QList<QWidget*>& members, std::function<void()> entered, QObject* parent);

    // True when the click now under way began with the press that brought the
    // focus into the group, so whatever the entry said need not be said again.
    bool clickEnteredTheGroup() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool isMember(const QObject* object) const;
    void focusEntered();
    void releaseButtonsLeftDown();

    QList<QPointer<QWidget>> members_;
    std::function<void()> entered_;
    bool inside_ = false;
    int presses_ = 0;
    // The press that entered the group, if a press did.
    std::optional<int> enteringPress_;
};
