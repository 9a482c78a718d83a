#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QRect>
#include <QString>
#include <QWidget>

// Small builders for the windows' fixed layouts: every control gets its
// name (tests find it by that name) and its place.
namespace controls {

template <class W> W* place(W* widget, const QString& name, const QRect& rect) {
    widget->setObjectName(name);
    widget->setGeometry(rect);
    return widget;
}

QLabel* label(QWidget* parent, const QString& name, const QString& caption, const QRect& rect);

// A white, sunken, centred label that shows a value.
QLabel* valueLabel(QWidget* parent, const QString& name, const QRect& rect);

// Sets a text from code (a value received from the handset) in full: the
// entry's length limit is for typing, so it grows to fit a longer text.
void showWhole(QLineEdit* entry, const QString& text, int typingLimit);

// The grey status bar "Frame5" with its caption "Status:  "; returns the
// status line `status`.
QLabel* statusBar(QWidget* parent, const QRect& rect);

} // namespace controls
