#pragma once

#include <QString>
#include <QStringList>

// The tool knows serial ports by number (1 = first). This maps a number to a
// device of this system:
//  - the environment variable KRN_PP_COM<N> names the device for port N;
//  - otherwise on Windows it is COM<N>;
//  - otherwise it is the N-th serial device of the system, USB adapters first
//    (ttyUSB*, ttyACM*), then the rest, each group sorted by name.
namespace portmap {

// The port numbers offered to the user: 1 to this.
inline constexpr int kHighestPort = 16;

// Empty when no device stands behind that number.
QString deviceFor(int portNumber);

// The system's serial devices in the order that numbers them.
QStringList systemDevices();

// The serial number of the USB adapter behind `device`, empty for a device
// that is none or tells none.
QString adapterSerialNumber(const QString& device);

} // namespace portmap
