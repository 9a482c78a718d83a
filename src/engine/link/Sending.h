#pragma once

#include "engine/link/Exchange.h"
#include "engine/link/TrafficObserver.h"

#include <QByteArray>

#include <chrono>
#include <optional>

// How each of the link's send routines sends: what differs between them, in
// one table, so the link itself has a single way to send.
namespace sending {

struct Sending {
    exchange::Kind kind = exchange::Kind::Command;
    QByteArray frame;
    // None: replies are only logged (the windows' AT commands).
    std::optional<std::chrono::milliseconds> replyTimeout = std::nullopt;
    // None: the frame leaves the traffic and its clock alone.
    std::optional<TrafficObserver::Sent> trafficLine = std::nullopt;
    // The port's framing characters go around it, unless it ends with ETX.
    bool framed = false;
    // Kept as the link's last frame; the calibration request is not.
    bool remembered = true;
    // A long frame (a list) is still on its way for a good while after the
    // write returned: the reply timer counts from its last byte.
    bool timedFromLastByte = false;
    // Its success text holds only once the frame is handed to the port, so
    // that a list that never left is not reported by a later acknowledgement.
    bool textOnceHanded = false;
};

// A frame of the windows' send buttons: a traffic line of its own, 3 s.
Sending command(const QByteArray& frame);
// The parameter record: no traffic line, 2 s.
Sending parameterRecord(const QByteArray& record);
// The base-station list record, exactly as it stands: 2 s from its last byte.
Sending list(const QByteArray& record);
// A numbered traffic line; with a reply timer (the command line's
// registration) the radio module's "OK" or "ERROR" ends the exchange.
Sending atCommand(const QByteArray& command, std::optional<std::chrono::milliseconds> replyTimeout);
// The polled requests, as they are, with nothing logged. A caller that only
// looks for handsets may wait less than the 2 s a handset is given otherwise.
Sending identityRequest(std::optional<std::chrono::milliseconds> replyTimeout = std::nullopt);
Sending calibrationRequest();

} // namespace sending
