#pragma once

#include <QString>
#include <QWidget>

// The window's child of that name; a test that misses it stops at once,
// naming it, instead of failing later on a null pointer.
template <class W> W* child(QWidget* window, const QString& name) {
    W* found = window->findChild<W*>(name);
    if (!found)
        qFatal("no %s", qPrintable(name));
    return found;
}
