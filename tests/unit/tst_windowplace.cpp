/*
 * Tests windowplace. inside() computes the top-left point that brings a frame within an area,
 * moving it no further than needed, and keepOnScreen() applies that to a widget once it is shown
 * on a real screen.
 */
#include "windows/controls/WindowPlace.h"

#include <QApplication>
#include <QScreen>
#include <QTest>
#include <QWidget>

// Windows that the window manager put partly beyond an edge come back inside
// the screen's available area; those that fit stay where they were put.
class WindowPlaceTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The area runs from x 0 to 1280 and from y 20 to 1024. A frame at x 600 that is 708 wide
    // would end at 1308, so x becomes 1280-708 = 572. For the bottom, 1024-620 gives 404. A frame
    // larger than the area is pinned to the area's left or top edge.
    void aFrameIsMovedInJustFarEnough_data() {
        QTest::addColumn<QRect>("frame");
        QTest::addColumn<QPoint>("place");
        const QRect area(0, 20, 1280, 1004);
        QTest::newRow("fits") << QRect(100, 100, 700, 500) << QPoint(100, 100);
        QTest::newRow("beyond the right edge") << QRect(600, 40, 708, 530) << QPoint(572, 40);
        QTest::newRow("beyond the bottom edge") << QRect(2, 453, 762, 620) << QPoint(2, 404);
        QTest::newRow("beyond the left and top edges") << QRect(-5, 0, 300, 200) << QPoint(0, 20);
        QTest::newRow("wider than the area") << QRect(50, 50, 1400, 300) << QPoint(0, 50);
        QTest::newRow("taller than the area") << QRect(50, 50, 300, 1100) << QPoint(50, 20);
        QTest::newRow("exactly the area") << area << area.topLeft();
    }
    void aFrameIsMovedInJustFarEnough() {
        QFETCH(QRect, frame);
        QFETCH(QPoint, place);
        QCOMPARE(windowplace::inside(frame, QRect(0, 20, 1280, 1004)), place);
    }

    // The window is first placed a quarter of its size past the bottom-right corner. QTRY_VERIFY
    // waits because the placement follows only after show, and the frame is expected to end flush
    // with the area's bottom-right.
    void aShownWindowBeyondTheEdgeComesBackInside() {
        QWidget window;
        windowplace::keepOnScreen(&window);
        const QRect area = window.screen()->availableGeometry();
        window.resize(area.width() / 2, area.height() / 2);
        window.move(area.right() - area.width() / 4, area.bottom() - area.height() / 4);
        window.show();
        QTRY_VERIFY(area.contains(window.frameGeometry()));
        QCOMPARE(window.frameGeometry().bottomRight(), area.bottomRight());
    }
};

QTEST_MAIN(WindowPlaceTest)
#include "tst_windowplace.moc"
