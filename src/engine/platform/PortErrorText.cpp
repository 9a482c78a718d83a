/*
 * Builds the German messages for serial-device problems. Each message about a specific device
 * names it together with its port number through one shared "device (Port N)" form.
 */
#include "engine/platform/PortErrorText.h"

namespace porterrors {
namespace {

QString named(const QString& device, int portNumber) {
    return QStringLiteral("%1 (Port %2)").arg(device).arg(portNumber);
}

} // namespace

QString noDeviceAttached() {
    return QStringLiteral("kein Gerät angeschlossen");
}

QString noDeviceForPort(int portNumber) {
    // The text puts a carriage return between the problem and what the user can do about it.
    return QStringLiteral("Port %1: %2\rAdapter einstecken oder unter „Schnittstelle“ einen "
                          "anderen Port wählen")
        .arg(portNumber)
        .arg(noDeviceAttached());
}

QString deviceNotFound(const QString& device, int portNumber) {
    return QStringLiteral("Gerät %1 nicht gefunden").arg(named(device, portNumber));
}

QString deviceBusy(const QString& device, int portNumber) {
    return QStringLiteral("Gerät %1 wird von einem anderen Programm benutzt")
        .arg(named(device, portNumber));
}

QString permissionDenied(const QString& device, int portNumber, const QString& group) {
    // When the owning group is not known, the message names "dialout".
    const QString owner = group.isEmpty() ? QStringLiteral("dialout") : group;
    // The two-argument arg fills %1 and %2 in a single pass, so a '%' inside the device text is
    // never read as a placeholder.
    return QStringLiteral("Keine Berechtigung für Gerät %1. Der Benutzer muss Mitglied der "
                          "Gruppe „%2“ sein, der das Gerät gehört, und sich danach neu anmelden.")
        .arg(named(device, portNumber), owner);
}

QString openFailed(const QString& device, int portNumber) {
    return QStringLiteral("Gerät %1 lässt sich nicht öffnen").arg(named(device, portNumber));
}

QString settingsRefused(const QString& device, int portNumber) {
    return QStringLiteral("Gerät %1 nimmt die Leitungseinstellungen nicht an")
        .arg(named(device, portNumber));
}

QString writeFailed(const QString& device, int portNumber) {
    return QStringLiteral("Schreiben auf Gerät %1 fehlgeschlagen").arg(named(device, portNumber));
}

QString deviceLost(const QString& device, int portNumber) {
    return QStringLiteral("Verbindung zu Gerät %1 unterbrochen").arg(named(device, portNumber));
}

} // namespace porterrors
