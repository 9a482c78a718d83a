/*
 * Builds the labels and the status bar of the fixed-layout windows, each named and placed through
 * place(). showWhole puts a text set by code into an entry without cutting it.
 */
#include "windows/controls/Controls.h"

#include "windows/controls/Twips.h"

#include <QFrame>

#include <algorithm>

namespace controls {

QLabel* label(QWidget* parent, const QString& name, const QString& caption, const QRect& rect) {
    return place(new QLabel(caption, parent), name, rect);
}

QLabel* valueLabel(QWidget* parent, const QString& name, const QRect& rect) {
    auto* value = label(parent, name, QString(), rect);
    value->setAutoFillBackground(true);
    value->setBackgroundRole(QPalette::Base);
    value->setFrameShape(QFrame::Panel);
    value->setFrameShadow(QFrame::Sunken);
    value->setAlignment(Qt::AlignCenter);
    return value;
}

void showWhole(QLineEdit* entry, const QString& text, int typingLimit) {
    // The limit becomes the larger of the two: a 12-character value in an entry limited to 8
    // raises the limit to 12, while a 5-character value leaves it at 8.
    entry->setMaxLength(std::max(typingLimit, int(text.size())));
    entry->setText(text);
}

QLabel* statusBar(QWidget* parent, const QRect& rect) {
    auto* bar = place(new QFrame(parent), QStringLiteral("Frame5"), rect);
    bar->setFrameShape(QFrame::Panel);
    bar->setFrameShadow(QFrame::Sunken);
    bar->setAutoFillBackground(true);
    bar->setBackgroundRole(QPalette::Mid);
    label(bar, QStringLiteral("Label8"), QStringLiteral("Status:  "), twipsRect(120, 270, 795, 255))
        ->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The status line starts at 960 twips (80 pixels) and is 1200 twips narrower than the bar, so
    // it ends 240 twips short of the bar's right edge.
    return label(bar, QStringLiteral("status"), QString(),
                 QRect(twips(960), twips(240), rect.width() - twips(1200), twips(315)));
}

} // namespace controls
