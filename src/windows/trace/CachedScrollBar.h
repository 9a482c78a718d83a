#pragma once

#include <QPixmap>
#include <QScrollBar>
#include <QStyle>

// A scroll bar that keeps its last picture while the mouse is away from it.
// The traffic box changes its range with every burst of lines, though the
// handle hardly moves; drawing the bar anew each time (gradients, in threads
// of their own) cost more than drawing the lines. The picture is drawn again
// only when the handle's place, the bar's size or its state changes.
class CachedScrollBar : public QScrollBar {
    Q_OBJECT

public:
    explicit CachedScrollBar(Qt::Orientation orientation, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Look {
        QRect handle;
        QSize size;
        int state = 0;
        qint64 palette = 0;

        bool operator==(const Look&) const = default;
    };

    Look lookNow(const QStyleOptionSlider& option) const;

    Look cachedLook_;
    QPixmap picture_;
};
