#pragma once

#include "Handset.h"

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <chrono>

// How the simulated handset's replies reach the line.
struct LineSettings {
    std::chrono::milliseconds replyDelay{0};
    bool fragmentReplies = false;      // one byte at a time
    bool garbageBeforeReplies = false; // noise bytes, NUL and high bytes among them
    std::chrono::milliseconds traceInterval{200};
    bool verbose = false; // received frames and replies to stderr
};

// Connects a Handset to the master side of a pseudo-terminal: reads whatever
// the tool writes, hands it to the handset and writes the answers back, with
// the delays, fragmentation and noise the settings ask for.
class HandsetLine : public QObject {
public:
    HandsetLine(int masterDescriptor, HandsetSettings handset, LineSettings settings,
                QObject* parent = nullptr);

private:
    void readAvailable();
    void handle(const Answer& answer);
    void deliver(const Answer& answer);
    void sendTraceLine();
    void send(const QByteArray& bytes);
    void writePending();
    void writeOneByte();
    void log(const char* direction, const QByteArray& bytes) const;

    int master_;
    Handset handset_;
    LineSettings settings_;
    QSocketNotifier readNotifier_;
    QSocketNotifier writeNotifier_;
    QTimer fragmentTimer_;
    QTimer traceTimer_;
    QByteArray pending_;
};
