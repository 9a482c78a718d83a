#pragma once

#include <QByteArray>

// What a link tells the one who shows its traffic (the traffic box and the
// trace file), as it happens: a plain call, since a flood of trace lines
// comes through here. Frames and replies come with a registration's PIN
// masked.
class TrafficObserver {
public:
    enum class Sent {
        Command,   // a frame with a traffic line of its own
        Silent,    // a frame without one (the parameter record): only the clock restarts
        AtCommand, // a numbered line, which always goes to the trace file
    };

    virtual ~TrafficObserver() = default;

    // Before the frame is written.
    virtual void sending(Sent kind, const QByteArray& frame) = 0;
    // The replies logged between these two came in one arrival.
    virtual void arrivalBegins() = 0;
    virtual void arrivalEnds() = 0;
    // A reply that is shown as a traffic line.
    virtual void replyLogged(const QByteArray& reply) = 0;
    // The trace window's "Fenster löschen".
    virtual void receiveCleared() = 0;
};
