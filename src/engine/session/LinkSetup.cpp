/*
 * Sets up a DeviceLink for a port and mirrors its traffic as messages. prepareLink points the
 * default line settings at the port, secondsText formats intervals for German messages, and
 * showTraffic connects the link's sent and received signals to a PlaceFeedback.
 */
#include "engine/session/LinkSetup.h"

#include "engine/link/ServiceCommands.h"
#include "engine/link/ShownText.h"
#include "engine/shared/Allgemein.h"

namespace session {

void prepareLink(DeviceLink& link, const Port& port) {
    LinkSettingsType settings = defaultLinkSettings();
    // Port numbers count from 1 and PortIndex from 0, so port 3 gives PortIndex 2.
    settings.PortIndex = port.number - 1;
    link.setSettings(settings);
    link.useDevice(port.device);
}

QString secondsText(std::chrono::milliseconds interval) {
    // Uses three significant digits and a decimal comma: 500 ms gives "0,5" and 12345 ms gives
    // "12,3".
    return QString::number(double(interval.count()) / 1000.0, 'g', 3).replace(u'.', u',');
}

void showTraffic(DeviceLink& link, PlaceFeedback& feedback, const QObject* context,
                 const QByteArray& pin) {
    QObject::connect(&link, &DeviceLink::frameSent, context,
                     [&feedback, pin](const QByteArray& frame) {
                         feedback.report(QStringLiteral("gesendet: ") +
                                         wire::namedBytes(service::pinHidden(frame, pin)));
                     });
    QObject::connect(&link, &DeviceLink::replyReceived, context,
                     [&feedback, pin](const QByteArray& reply) {
                         feedback.report(QStringLiteral("empfangen: ") +
                                         wire::namedBytes(service::pinHidden(reply, pin)));
                     });
}

} // namespace session
