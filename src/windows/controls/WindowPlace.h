#pragma once

#include <QPoint>
#include <QRect>

class QWidget;

// The tool gives its windows no places of their own: the window manager
// places them, and on a small screen it may put one partly beyond an edge.
namespace windowplace {

// Where a window's frame goes to lie inside `area`: where it is when it fits,
// moved in just far enough where it reaches over an edge, at the area's top
// left where it is larger.
QPoint inside(const QRect& frame, const QRect& area);

// Once `window` is first shown and placed, moves it into its screen's
// available area where it reaches beyond.
void keepOnScreen(QWidget* window);

} // namespace windowplace
