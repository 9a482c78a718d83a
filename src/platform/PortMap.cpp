#include "platform/PortMap.h"

#include <QFileInfo>
#include <QSerialPortInfo>
#include <QtGlobal>

#include <algorithm>

namespace portmap {
namespace {

bool isUsbAdapter(const QString& location) {
    return location.contains(QLatin1String("ttyUSB")) || location.contains(QLatin1String("ttyACM"));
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

QString adapterSerialNumber(const QString& device) {
    const QString location = QFileInfo(device).canonicalFilePath();
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        if (info.systemLocation() == device || info.systemLocation() == location)
            return info.serialNumber();
    }
    return {};
}

QString deviceFor(int portNumber) {
    if (portNumber < 1)
        return {};
    const QByteArray variable = "KRN_PP_COM" + QByteArray::number(portNumber);
    const QString configured = qEnvironmentVariable(variable.constData());
    if (!configured.isEmpty())
        return configured;
#ifdef Q_OS_WIN
    return QStringLiteral("COM%1").arg(portNumber);
#else
    const QStringList devices = systemDevices();
    return portNumber <= devices.size() ? devices.at(portNumber - 1) : QString();
#endif
}

} // namespace portmap
