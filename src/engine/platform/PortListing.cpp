/*
 * Builds one row for each port number from 1 to kHighestPort out of a single listing of the
 * system's devices. For each number, portmap names the device. detailsOf matches that device to
 * its listing entry, directly or through the path a link resolves to, and isPresent decides
 * whether it is there. columns and summary then render an entry with German captions. When an
 * adapter does not name its maker or product, its hexadecimal USB id is shown in its place.
 */
#include "engine/platform/PortListing.h"

#include <QFileInfo>

namespace portlist {
namespace {

using portmap::SystemDevice;

// A device named by KRN_PP_COM<N> may be a link to a listed one
// (/dev/serial/by-id/…): its details are those of the device it leads to.
SystemDevice detailsOf(const QString& device, const QList<SystemDevice>& devices) {
    if (device.isEmpty())
        return {};
    for (const SystemDevice& listed : devices) {
        // An exact match on the location comes first and needs no file-system access.
        if (listed.location == device)
            return listed;
    }
    // canonicalFilePath follows links and is empty for a path that does not exist. The isEmpty
    // test keeps such a path from matching a listed entry whose location is empty.
    const QString resolved = QFileInfo(device).canonicalFilePath();
    for (const SystemDevice& listed : devices) {
        if (!resolved.isEmpty() && listed.location == resolved)
            return listed;
    }
    return {};
}

QString hex(quint16 id) {
    // Four lowercase hex digits, zero-padded: 0x1a becomes "001a".
    return QStringLiteral("%1").arg(id, 4, 16, QLatin1Char('0'));
}

QString named(const QString& name, const std::optional<quint16>& id, const QString& idCaption) {
    // A name always wins over the id. With neither a name nor an id the result is empty.
    if (!name.isEmpty() || !id)
        return name;
    return idCaption + hex(*id);
}

QString maker(const SystemDevice& device) {
    return named(device.manufacturer, device.vendorId, QStringLiteral("Hersteller-ID "));
}

QString product(const SystemDevice& device) {
    return named(device.product, device.productId, QStringLiteral("Produkt-ID "));
}

QString deviceText(const PortEntry& entry) {
    if (entry.device.isEmpty())
        return QStringLiteral("kein Gerät");
    return entry.present ? entry.device : entry.device + QStringLiteral(" (nicht angeschlossen)");
}

// A listed device is there; a path named otherwise is looked at. A name that
// is no path (COM3 on Windows) cannot be looked at and counts as there.
bool isPresent(const QString& device, const SystemDevice& details) {
    if (device.isEmpty())
        return false;
    const QFileInfo file(device);
    // QFileInfo::exists follows links, so a /dev/serial/by-id link whose adapter is unplugged
    // counts as not there.
    return !details.location.isEmpty() || !file.isAbsolute() || file.exists();
}

} // namespace

QList<PortEntry> entries(const QList<SystemDevice>& devices) {
    const QStringList locations = portmap::locations(devices);
    QList<PortEntry> entries;
    for (int number = 1; number <= portmap::kHighestPort; ++number) {
        // Passing the precomputed locations keeps deviceFor from walking the device tree again for
        // each of the 16 numbers.
        const QString device = portmap::deviceFor(number, locations);
        const SystemDevice details = detailsOf(device, devices);
        entries.append(PortEntry{number, device, isPresent(device, details), details});
    }
    return entries;
}

QStringList columnTitles() {
    return {QStringLiteral("Port"), QStringLiteral("Gerät"), QStringLiteral("Hersteller"),
            QStringLiteral("Produkt"), QStringLiteral("Seriennummer")};
}

QStringList columns(const PortEntry& entry) {
    return {QString::number(entry.number), deviceText(entry), maker(entry.details),
            product(entry.details), entry.details.serialNumber};
}

QString summary(const PortEntry& entry) {
    QStringList names;
    // Maker and product are joined by a space, and empty ones are skipped. With no maker, product
    // or serial number the line is just "3 – kein Gerät" or similar.
    for (const QString& name : {maker(entry.details), product(entry.details)}) {
        if (!name.isEmpty())
            names.append(name);
    }
    QStringList told;
    if (!names.isEmpty())
        told.append(names.join(u' '));
    if (!entry.details.serialNumber.isEmpty())
        told.append(QStringLiteral("Seriennummer %1").arg(entry.details.serialNumber));
    const QString line = QStringLiteral("%1 – %2").arg(entry.number).arg(deviceText(entry));
    return told.isEmpty() ? line : line + QStringLiteral(": ") + told.join(QStringLiteral(", "));
}

} // namespace portlist
