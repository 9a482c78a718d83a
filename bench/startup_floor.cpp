// The floor of bench_startup: an empty Qt Widgets window and nothing else,
// linked against Qt Widgets only. Prints when its first frame is painted,
// then ends.

#include "FirstFrame.h"

#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QWidget window;
    const bench::FirstFrame frame(
        "window", [&window](QWindow* shown) { return shown == window.windowHandle(); },
        [] { QCoreApplication::exit(0); });
    window.show();
    return QApplication::exec();
}
