/*
 * Narrows a port listing to the ports that have a device behind them, and words the message for
 * when there are none.
 */
#include "cli/PortChoice.h"

#include "platform/PortErrorText.h"

namespace cli {

QList<Port> portsWithDevices(const QList<portlist::PortEntry>& entries) {
    QList<Port> ports;
    for (const portlist::PortEntry& entry : entries) {
        // A numbered port with no device name is left out.
        if (!entry.device.isEmpty())
            ports.append(Port{entry.number, entry.device});
    }
    return ports;
}

QString noDeviceMessage() {
    return porterrors::noDeviceAttached() + QStringLiteral(" (krn-pp ports zeigt die Geräte)");
}

} // namespace cli
