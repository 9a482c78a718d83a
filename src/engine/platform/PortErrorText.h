#pragma once

#include <QString>

// What went wrong with a serial device, in the user's language, naming the
// device behind the port number so the user can tell which one is meant.
namespace porterrors {

// No device stands behind a port number: nothing plugged in, none named.
QString noDeviceAttached();
// The same in the windows, with what the user can do there. (krn-pp says
// where it shows the devices itself.)
QString noDeviceForPort(int portNumber);
QString deviceNotFound(const QString& device, int portNumber);
QString deviceBusy(const QString& device, int portNumber);
// `group` owns the device; empty when it is not known.
QString permissionDenied(const QString& device, int portNumber, const QString& group);
QString openFailed(const QString& device, int portNumber);
QString settingsRefused(const QString& device, int portNumber);
QString writeFailed(const QString& device, int portNumber);
// The device hung up (adapter pulled, cable cut) while the tool talked to it.
QString deviceLost(const QString& device, int portNumber);

} // namespace porterrors
