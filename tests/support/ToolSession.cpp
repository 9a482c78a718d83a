#include "ToolSession.h"

#include "app/Start.h"
#include "link/DeviceLink.h"
#include "platform/Forms.h"
#include "shared/Allgemein.h"

#include <QApplication>
#include <QEvent>

namespace session {

Start* startMainWindow(bool manufacturerMode) {
    allgemein().ManufacturerMode = manufacturerMode;
    return forms::show<Start>();
}

DeviceLink& link() {
    Start* start = forms::existing<Start>();
    Q_ASSERT(start);
    return start->link();
}

void endAll() {
    allgemein().TraceOn = false;
    forms::unload(Start::formName());
    for (QWidget* window : QApplication::topLevelWidgets())
        window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    resetAllgemein();
}

} // namespace session
