#include "ToolSession.h"

#include "engine/link/DeviceLink.h"
#include "engine/shared/Allgemein.h"
#include "windows/controls/Forms.h"
#include "windows/main/Start.h"

#include <QApplication>
#include <QEvent>
#include <QEventLoop>

namespace session {

Start* startMainWindow(bool manufacturerMode) {
    allgemein().ManufacturerMode = manufacturerMode;
    Start* start = forms::show<Start>();
    // The port opens once the window's first frame is out.
    while (start->portOpeningPending())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return start;
}

DeviceLink& link() {
    Start* start = forms::existing<Start>();
    Q_ASSERT(start);
    return start->link();
}

LinkTraffic& traffic() {
    Start* start = forms::existing<Start>();
    Q_ASSERT(start);
    return start->traffic();
}

WindowExchanges& exchanges() {
    Start* start = forms::existing<Start>();
    Q_ASSERT(start);
    return start->exchanges();
}

void changeLinkSettings(const std::function<void(LinkSettingsType&)>& change) {
    LinkSettingsType settings = link().settings();
    change(settings);
    link().setSettings(settings);
}

namespace {

// Bytes still queued hold the main window open until they are out or their
// time is up; it closes itself then.
void waitForThePortToClose() {
    while (Start* start = forms::existing<Start>()) {
        if (!start->link().portClosing())
            return;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

} // namespace

void endAll() {
    // The trace window does not close while the trace is on.
    if (Start* start = forms::existing<Start>())
        start->link().setTraceOn(false);
    forms::unload(Start::formName());
    waitForThePortToClose();
    for (QWidget* window : QApplication::topLevelWidgets())
        window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    resetAllgemein();
}

} // namespace session
