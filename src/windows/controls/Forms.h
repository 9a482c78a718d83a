#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

// Each window of the tool exists at most once and is created on first
// access: `forms::get<W>()` creates it if needed and runs its load handler
// before returning it. A window in the middle of its load already counts as
// open, so an access from inside the load returns the same window.
//
// A window class W provides `static QString formName()` and `void Form_Load()`.
// When its close is accepted it calls `forms::forget(this)`.
namespace forms {

QWidget* find(const QString& name);
bool isRegistered(const QWidget* window);
void remember(const QString& name, QWidget* window);
void forget(QWidget* window);

template <class W> W* existing() {
    return qobject_cast<W*>(find(W::formName()));
}

template <class W> W* get() {
    if (W* window = existing<W>())
        return window;
    auto* window = new W;
    window->setAttribute(Qt::WA_DeleteOnClose);
    remember(W::formName(), window);
    window->Form_Load();
    return window;
}

// Creates the window if needed and shows it modeless, in front.
template <class W> W* show() {
    W* window = get<W>();
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

// Closes the named window if it is open; false when its unload refused.
bool unload(const QString& name);

} // namespace forms
