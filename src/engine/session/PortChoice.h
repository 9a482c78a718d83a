#pragma once

#include "engine/platform/PortListing.h"
#include "engine/session/Invocation.h"

#include <QList>
#include <QString>

#include <variant>

// What the ports answered when krn-pp looked for handsets ("P?" on each).
namespace session {

struct ProbeAnswer {
    QString identity; // "KRN11B000123 B" when a handset answered
    QString problem;  // otherwise why none did

    // The identity, or why there is none.
    QString text() const { return identity.isEmpty() ? problem : identity; }
};

struct ProbedPort {
    Port port;
    ProbeAnswer answer;
};

// The ports that have a device, as entries() mapped them: those a probe asks.
QList<Port> portsWithDevices(const QList<portlist::PortEntry>& entries);

// For a port number no device stands behind, with where krn-pp shows them.
QString noDeviceMessage();

// --port auto: the one port where a handset answered, or, when none or
// several did, why none is chosen, with a line for every port asked.
std::variant<ProbedPort, QString> theAnsweringPort(const QList<ProbedPort>& probed);

// "Gerät KRN11B000123 B an Port 3 (/dev/ttyUSB2)"
QString foundAt(const ProbedPort& probed);

} // namespace session
