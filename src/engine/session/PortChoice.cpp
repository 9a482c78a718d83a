/*
 * Turns probed ports into a choice. portsWithDevices picks the ports a probe can ask, and
 * theAnsweringPort picks the single port whose handset gave an identity or explains why none is
 * chosen; the text helpers format ports and answers for those messages.
 */
#include "engine/session/PortChoice.h"

#include "engine/platform/PortErrorText.h"

#include <algorithm>
#include <iterator>

namespace session {
namespace {

QString portOf(const ProbedPort& probed) {
    return QStringLiteral("Port %1 (%2)").arg(probed.port.number).arg(probed.port.device);
}

QString answerLines(const QList<ProbedPort>& probed) {
    QString lines;
    for (const ProbedPort& port : probed)
        lines += QStringLiteral("\n  %1: %2").arg(portOf(port), port.answer.text());
    return lines;
}

} // namespace

QList<Port> portsWithDevices(const QList<portlist::PortEntry>& entries) {
    QList<Port> ports;
    for (const portlist::PortEntry& entry : entries) {
        // Entries without a device are left out, so no probe is started on a number that nothing
        // stands behind.
        if (!entry.device.isEmpty())
            ports.append(Port{entry.number, entry.device});
    }
    return ports;
}

QString noDeviceMessage() {
    return porterrors::noDeviceAttached() + QStringLiteral(" (krn-pp ports zeigt die Geräte)");
}

std::variant<ProbedPort, QString> theAnsweringPort(const QList<ProbedPort>& probed) {
    if (probed.isEmpty())
        return QStringLiteral("An keinem Port antwortet ein Gerät: an keiner Nummer steht ein "
                              "Gerät (krn-pp ports zeigt die Geräte)");
    QList<ProbedPort> answering;
    std::copy_if(probed.cbegin(), probed.cend(), std::back_inserter(answering),
                 [](const ProbedPort& port) { return !port.answer.identity.isEmpty(); });
    // An answer counts only if its identity is not empty; with three ports probed and only port 2
    // answering, port 2's entry is returned.
    if (answering.size() == 1)
        return answering.first();
    // If none answered, every port asked is listed with its problem; if several did, only the
    // answering ones are listed.
    if (answering.isEmpty())
        return QStringLiteral("An keinem Port antwortet ein Gerät:") + answerLines(probed);
    return QStringLiteral("An %1 Ports antwortet ein Gerät, einer ist mit --port zu wählen:")
               .arg(answering.size()) +
           answerLines(answering);
}

QString foundAt(const ProbedPort& probed) {
    return QStringLiteral("Gerät %1 an %2").arg(probed.answer.identity, portOf(probed));
}

} // namespace session
