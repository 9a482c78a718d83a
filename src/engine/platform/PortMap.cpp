/*
 * Maps port numbers to devices. The environment variable KRN_PP_COM<N> comes first. On Windows the
 * name is otherwise COM<N>; elsewhere it is the N-th entry of the device list. That list is read
 * from QSerialPortInfo and sorted so USB adapters come first, with locations ascending in each
 * group. adapterSerialNumber reads sysfs directly. It climbs from a tty's device folder to the
 * first parent that looks like a USB device.
 */
#include "engine/platform/PortMap.h"

#include <QFile>
#include <QFileInfo>
#include <QSerialPortInfo>
#include <QtGlobal>

#include <algorithm>
#include <utility>

namespace portmap {
namespace {

bool isUsbAdapter(const QString& location) {
    // The text is matched anywhere in the location, not only in the file name.
    return location.contains(QLatin1String("ttyUSB")) || location.contains(QLatin1String("ttyACM"));
}

QString configuredDevice(int portNumber) {
    // Port 3 reads KRN_PP_COM3. An unset or empty variable gives an empty text.
    const QByteArray variable = "KRN_PP_COM" + QByteArray::number(portNumber);
    return qEnvironmentVariable(variable.constData());
}

SystemDevice described(const QSerialPortInfo& info) {
    SystemDevice device{info.systemLocation(), info.manufacturer(), info.description(),
                        info.serialNumber(),   std::nullopt,        std::nullopt};
    // The ids stay empty unless the system reports them.
    if (info.hasVendorIdentifier())
        device.vendorId = info.vendorIdentifier();
    if (info.hasProductIdentifier())
        device.productId = info.productIdentifier();
    return device;
}

} // namespace

QList<SystemDevice> listDevices() {
    QList<SystemDevice> devices;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
        devices.append(described(info));
    std::sort(devices.begin(), devices.end(), [](const SystemDevice& a, const SystemDevice& b) {
        // Because false sorts before true, adapters lead: ttyS0, ttyUSB1 and ttyACM0 come out as
        // ttyACM0, ttyUSB1, ttyS0.
        return std::pair(!isUsbAdapter(a.location), a.location) <
               std::pair(!isUsbAdapter(b.location), b.location);
    });
    return devices;
}

QStringList locations(const QList<SystemDevice>& devices) {
    QStringList locations;
    for (const SystemDevice& device : devices)
        locations.append(device.location);
    return locations;
}

QStringList systemDevices() {
    return locations(listDevices());
}

// The tty's device in sysfs sits below the USB device that carries the
// serial number: up from the one to the other, as far as a USB device goes.
QString adapterSerialNumber(const QString& device, const QString& sysfs) {
    constexpr int kLevelsUp = 6;
    const QFileInfo given(device);
    // A by-id link resolves to its tty name. A path that does not resolve is used as given.
    const QString name =
        QFileInfo(given.canonicalFilePath().isEmpty() ? device : given.canonicalFilePath())
            .fileName();
    QString folder =
        QFileInfo(sysfs + QStringLiteral("/class/tty/%1/device").arg(name)).canonicalFilePath();
    for (int level = 0; level < kLevelsUp && !folder.isEmpty(); ++level) {
        QFile serial(folder + QStringLiteral("/serial"));
        // The first folder that has idVendor and a readable serial file wins, with the trailing
        // newline trimmed. Otherwise the search goes up one level, six times at most.
        if (QFile::exists(folder + QStringLiteral("/idVendor")) && serial.open(QIODevice::ReadOnly))
            return QString::fromUtf8(serial.readAll()).trimmed();
        folder = QFileInfo(folder).path();
    }
    return {};
}

QString deviceFor(int portNumber) {
    if (portNumber >= 1) {
        // The variable is checked before listing, so a configured port never walks the device
        // tree.
        if (const QString configured = configuredDevice(portNumber); !configured.isEmpty())
            return configured;
    }
    return deviceFor(portNumber, systemDevices());
}

QString deviceFor(int portNumber, const QStringList& devices) {
    // Numbers below 1 map to nothing, even when a variable such as KRN_PP_COM0 is set.
    if (portNumber < 1)
        return {};
    const QString configured = configuredDevice(portNumber);
    if (!configured.isEmpty())
        return configured;
#ifdef Q_OS_WIN
    return QStringLiteral("COM%1").arg(portNumber);
#else
    // Port N is the list's entry N-1. A number past the end of the list maps to nothing.
    return portNumber <= devices.size() ? devices.at(portNumber - 1) : QString();
#endif
}

} // namespace portmap
