#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The tool knows serial ports by number (1 = first). This maps a number to a
// device of this system:
//  - the environment variable KRN_PP_COM<N> names the device for port N;
//  - otherwise on Windows it is COM<N>;
//  - otherwise it is the N-th serial device of the system, USB adapters first
//    (ttyUSB*, ttyACM*), then the rest, each group sorted by name.
namespace portmap {

// The port numbers offered to the user: 1 to this.
inline constexpr int kHighestPort = 16;

// A serial device of the system and what it tells about itself. USB adapters
// name their maker, product and serial number; built-in ports mostly nothing.
struct SystemDevice {
    QString location; // "/dev/ttyUSB0"
    QString manufacturer;
    QString product;
    QString serialNumber;
    std::optional<quint16> vendorId;
    std::optional<quint16> productId;

    bool operator==(const SystemDevice&) const = default;
};

// Empty when no device stands behind that number.
QString deviceFor(int portNumber);
// The same from the system's devices as systemDevices() listed them, for a
// caller that maps many numbers: listing them walks the whole device tree.
QString deviceFor(int portNumber, const QStringList& systemDevices);

// The system's serial devices with their details, in the order that numbers
// them; one walk of the device tree.
QList<SystemDevice> listDevices();
// Their locations only.
QStringList systemDevices();
QStringList locations(const QList<SystemDevice>& devices);

// The serial number of the USB adapter behind `device` ("/dev/ttyUSB0", or a
// link to it), as the kernel keeps it under `sysfs`; empty for a device that
// is no USB adapter or tells none. Reads a few files, where listing the
// devices walks the whole device tree.
QString adapterSerialNumber(const QString& device, const QString& sysfs = QStringLiteral("/sys"));

} // namespace portmap
