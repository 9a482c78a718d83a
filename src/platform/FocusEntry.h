#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>

// Tells when the input focus enters a group of controls from elsewhere: by a
// click, the keyboard or code. The window becoming active again (after a
// message box, say) is no entry, nor is a move from one member to another.
class FocusEntry : public QObject {
public:
    FocusEntry(const QList<QWidget*>& members, std::function<void()> entered, QObject* parent);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool isMember(const QObject* object) const;

    QList<QPointer<QWidget>> members_;
    std::function<void()> entered_;
    bool inside_ = false;
};
