#include "windows/trace/CachedScrollBar.h"

#include <QPainter>
#include <QStyleOptionSlider>

// The bar paints every pixel of itself, on the window's colour first: what
// lies under it need not be drawn when it changes.
CachedScrollBar::CachedScrollBar(Qt::Orientation orientation, QWidget* parent)
    : QScrollBar(orientation, parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
}

// Pressed or under the mouse the bar shows which part is active: then it is
// drawn as usual.
void CachedScrollBar::paintEvent(QPaintEvent* event) {
    if (underMouse() || isSliderDown()) {
        picture_ = QPixmap();
        QPainter(this).fillRect(rect(), palette().window());
        QScrollBar::paintEvent(event);
        return;
    }
    QStyleOptionSlider option;
    initStyleOption(&option);
    option.subControls = QStyle::SC_All;
    const Look look = lookNow(option);
    if (picture_.isNull() || !(look == cachedLook_)) {
        picture_ = QPixmap(size() * devicePixelRatioF());
        picture_.setDevicePixelRatio(devicePixelRatioF());
        picture_.fill(palette().window().color());
        QPainter onPicture(&picture_);
        style()->drawComplexControl(QStyle::CC_ScrollBar, &option, &onPicture, this);
        cachedLook_ = look;
    }
    QPainter(this).drawPixmap(0, 0, picture_);
}

CachedScrollBar::Look CachedScrollBar::lookNow(const QStyleOptionSlider& option) const {
    return {
        style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this),
        size(), int(option.state), option.palette.cacheKey()};
}
