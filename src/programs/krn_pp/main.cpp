#include "engine/platform/StopSignals.h"
#include "engine/record/ExitCode.h"
#include "engine/record/RecordThread.h"
#include "windows/controls/Forms.h"
#include "windows/controls/QtTexts.h"
#include "windows/main/Start.h"
#include "windows/main/frmLogin.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("KRN_PP"));
    QApplication::setOrganizationName(QStringLiteral("KRN"));
    qttexts::useGerman();
    forms::show<frmLogin>();
    // Logging out or shutting down ends the tool with SIGTERM: a send under
    // way keeps its row, as in krn-pp and the station.
    StopSignals stopSignals(int(ExitCode::Stopped));
    QObject::connect(&stopSignals, &StopSignals::stopAsked, &application, [] {
        if (Start* start = forms::existing<Start>())
            start->stopAsked();
        QApplication::quit();
    });
    const int status = QApplication::exec();
    // A record that did not answer in time still has a thread at work: the
    // drivers it uses must not be torn down under it.
    if (record::RecordThread::abandoned()) {
        std::fflush(nullptr);
        std::_Exit(status);
    }
    return status;
}
