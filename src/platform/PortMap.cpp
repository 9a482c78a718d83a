/*
 * Lists the system's serial devices and maps the tool's port numbers to them. systemDevices puts
 * USB adapters first, each group sorted by name. deviceFor takes a KRN_PP_COM<N> environment
 * variable first, then COM<N> on Windows, and otherwise the N-th listed device.
 * adapterSerialNumbers maps each device that reports a serial number to that number.
 */
#include "platform/PortMap.h"

#include <QSerialPortInfo>
#include <QtGlobal>

#include <algorithm>

namespace portmap {
namespace {

bool isUsbAdapter(const QString& location) {
    return location.contains(QLatin1String("ttyUSB")) || location.contains(QLatin1String("ttyACM"));
}

QString configuredDevice(int portNumber) {
    // Port 3 looks up KRN_PP_COM3; an unset or empty variable gives an empty string, which counts
    // as not configured.
    const QByteArray variable = "KRN_PP_COM" + QByteArray::number(portNumber);
    return qEnvironmentVariable(variable.constData());
}

} // namespace

QStringList systemDevices() {
    QStringList usb;
    QStringList other;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        const QString location = info.systemLocation();
        (isUsbAdapter(location) ? usb : other).append(location);
    }
    usb.sort();
    other.sort();
    return usb + other;
}

QHash<QString, QString> adapterSerialNumbers() {
    QHash<QString, QString> serials;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        if (!info.serialNumber().isEmpty())
            serials.insert(info.systemLocation(), info.serialNumber());
    }
    return serials;
}

QString deviceFor(int portNumber) {
    // Below 1 no variable is read, and the two-argument form returns empty.
    if (portNumber >= 1) {
        if (const QString configured = configuredDevice(portNumber); !configured.isEmpty())
            return configured;
    }
    return deviceFor(portNumber, systemDevices());
}

QString deviceFor(int portNumber, const QStringList& devices) {
    if (portNumber < 1)
        return {};
    const QString configured = configuredDevice(portNumber);
    if (!configured.isEmpty())
        return configured;
#ifdef Q_OS_WIN
    return QStringLiteral("COM%1").arg(portNumber);
#else
    // Numbers are counted from 1; one past the list, such as port 3 with two devices, gives empty.
    return portNumber <= devices.size() ? devices.at(portNumber - 1) : QString();
#endif
}

} // namespace portmap
