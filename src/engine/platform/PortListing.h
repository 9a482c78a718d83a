#pragma once

#include "engine/platform/PortMap.h"

#include <QList>
#include <QString>
#include <QStringList>

// What stands behind each port number, as the port dialog and `krn-pp ports`
// show it: the device and what its USB adapter tells about itself, so that
// two adapters can be told apart before a port is chosen.
namespace portlist {

struct PortEntry {
    int number = 0;
    QString device; // empty: no device behind the number
    // False for a device named by KRN_PP_COM<N> that is not there (an
    // adapter's /dev/serial/by-id/… link while it is unplugged).
    bool present = false;
    // What the system tells about the device; empty for one it does not
    // list (a pseudo-terminal named by KRN_PP_COM<N>).
    portmap::SystemDevice details;

    bool operator==(const PortEntry&) const = default;
};

// Every port number from 1 to the highest with its device, from one listing
// of the system's devices.
QList<PortEntry> entries(const QList<portmap::SystemDevice>& devices);

// The headings of columns().
QStringList columnTitles();
// Number, device ("kein Gerät" when none, "(nicht angeschlossen)" behind
// one that is not there), maker, product, serial number. An adapter that
// does not name its maker or product shows its USB ids.
QStringList columns(const PortEntry& entry);
// The entry in one line: "2 – /dev/ttyUSB1: FTDI FT232R USB UART, Seriennummer A50285BI".
QString summary(const PortEntry& entry);

} // namespace portlist
