#include "engine/platform/StopSignals.h"
#include "engine/record/ExitCode.h"
#include "engine/record/RecordThread.h"
#include "windows/controls/QtTexts.h"
#include "windows/station/StationWindow.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("krn_station"));
    QApplication::setOrganizationName(QStringLiteral("KRN"));
    qttexts::useGerman();

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("KRN-11-Station: schreibt jedes Gerät, das in eine Ladeschale des "
                       "Auftrags gelegt wird, und zeigt jede Schale an."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("AUFTRAG"),
                                 QStringLiteral("Die Auftragsdatei; ohne sie fragt das Fenster "
                                                "nach ihr."));
    parser.process(application);

    StationWindow window;
    window.show();
    // Logging out or shutting down ends the program with SIGTERM: it closes
    // the window, whose run completes the rows of the handsets under way.
    StopSignals stopSignals(int(ExitCode::Stopped));
    QObject::connect(&stopSignals, &StopSignals::stopAsked, &application, &QApplication::quit);
    const QStringList jobs = parser.positionalArguments();
    if (jobs.isEmpty())
        QTimer::singleShot(0, &window, &StationWindow::askForJob);
    else
        window.openJob(jobs.first());
    const int status = QApplication::exec();
    // A record that did not answer in time still has a thread at work: the
    // drivers it uses must not be torn down under it.
    if (record::RecordThread::abandoned()) {
        std::fflush(nullptr);
        std::_Exit(status);
    }
    return status;
}
