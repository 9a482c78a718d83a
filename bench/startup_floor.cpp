// The floor of bench_startup: an empty Qt Widgets window and nothing else,
// linked against Qt Widgets only; with --text the window shows one line of
// text, which is what loads the fonts. Prints when its first frame is
// painted, then ends.

#include "FirstFrame.h"

#include <QApplication>
#include <QLabel>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QWidget window;
    if (argc > 1 && QLatin1String(argv[1]) == QLatin1String("--text"))
        new QLabel(QStringLiteral("Benutzername:"), &window);
    const bench::FirstFrame frame(
        "window", [&window](QWindow* shown) { return shown == window.windowHandle(); },
        [] { QCoreApplication::exit(0); });
    window.show();
    return QApplication::exec();
}
