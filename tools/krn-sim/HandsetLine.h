#pragma once

#include "Chaos.h"
#include "Handset.h"

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <chrono>
#include <optional>

// How the simulated handset's replies reach the line.
struct LineSettings {
    std::chrono::milliseconds replyDelay{0};
    // 8N1 at this rate: a reply waits until its request would have arrived
    // and leaves no faster than the line carries it.
    std::optional<int> baudRate;
    bool fragmentReplies = false;      // one byte at a time
    bool garbageBeforeReplies = false; // noise bytes, NUL and high bytes among them
    std::chrono::milliseconds traceInterval{200};
    std::optional<quint64> chaosSeed; // answer at random, see Chaos
    bool verbose = false;             // received frames and replies to stderr
};

// Whether the handset sits in its cradle. Every placing is a new handset.
struct CradleSettings {
    bool startTakenOut = false;
    // Each placing after the first answers with the serial number one above
    // the last, so a tray's production record tells one placing from the next.
    bool nextSerialOnPlacing = false;
};

// Connects a Handset to the master side of a pseudo-terminal: reads whatever
// the tool writes, hands it to the handset and writes the answers back, with
// the line rate, delays, fragmentation, noise and chaos the settings ask for.
class HandsetLine : public QObject {
    Q_OBJECT

public:
    HandsetLine(int masterDescriptor, HandsetSettings handset, LineSettings settings,
                CradleSettings cradle = {}, QObject* parent = nullptr);

    // A handset taken out is not there: what arrives is read and dropped,
    // nothing is answered, replies on their way and the trace stop. Taking
    // out what is already out, or placing what is placed, changes nothing.
    void takeOut();
    // Places a new handset with the settings the line started with.
    void place();

Q_SIGNALS:
    // A delivery asked for the device to go away; the line has stopped using
    // the master and the owner of the terminal is to close it.
    void hangUpWanted();
    void takenOut();
    void placed(const QByteArray& identity);

private:
    using Clock = std::chrono::steady_clock;

    // A delivery waiting for its request to have arrived and for the delay.
    struct DueDelivery {
        Clock::time_point due;
        Delivery delivery;
        TraceSwitch trace;
    };

    void readAvailable();
    void stopTalking();
    Clock::time_point arrivedOnLine(qsizetype bytes);
    void handle(const Answer& answer, Clock::time_point arrived);
    void deliverDue();
    void deliver(const Delivery& delivery, TraceSwitch trace);
    void sendQueuedPieces();
    void sendPausedPiece();
    void sendFirstPiece();
    void hangUpOnceSent();
    void hangUp();
    void sendTraceLine();
    void send(const QByteArray& bytes);
    void lineWritable();
    void writePending();
    void writeOneByte();
    void startPacing();
    void waitForNextChunk(Clock::time_point now);
    void writePaced();
    void log(const char* direction, const QByteArray& bytes) const;

    int master_;
    // What every placing starts from; --next-serial counts its serial up.
    HandsetSettings newHandset_;
    CradleSettings cradle_;
    bool placed_;
    bool placedBefore_;
    Handset handset_;
    LineSettings settings_;
    std::optional<Chaos> chaos_;
    QSocketNotifier readNotifier_;
    QSocketNotifier writeNotifier_;
    QTimer fragmentTimer_;
    QTimer traceTimer_;
    QTimer pieceTimer_;
    QTimer hangUpTimer_;
    QTimer dueTimer_;
    QTimer paceTimer_;
    std::chrono::nanoseconds characterTime_{0};
    // When the last byte read, or written, has crossed the simulated line.
    Clock::time_point receivedUntil_;
    Clock::time_point sentUntil_;
    QList<DueDelivery> dueDeliveries_;
    QList<Delivery::Piece> queuedPieces_;
    std::optional<std::chrono::milliseconds> hangUpAfter_;
    QByteArray pending_;
};
