#pragma once

#include "Handset.h"

#include <QByteArray>
#include <QList>

#include <chrono>
#include <optional>

// The ways a handset, its adapter or the line between may answer a frame.
enum class Mischief {
    Correct,          // the handset's own reply
    Silence,          // nothing at all
    Refusal,          // STX NAK ETX
    OddFrame,         // a framed reply that says neither yes nor no
    Noise,            // noise bytes before or inside the reply
    Dribble,          // the reply one byte at a time, a few milliseconds apart
    HangUp,           // all, part or none of the reply, then the device goes away
    Flood,            // 64-512 KiB of random bytes, perhaps with the reply behind them
    WrongIdentity,    // to "P?" only: an identity reply with one thing wrong in it
    WrongCalibration, // to the calibration only: an acknowledged reply that is no value
};

const char* mischiefName(Mischief mischief);

// What the line does about one frame: each piece goes out after its pause, in
// order; then, when hangUpAfter is set, the device goes away that long after
// the last byte has been written.
struct Delivery {
    struct Piece {
        std::chrono::milliseconds pause{0};
        QByteArray bytes;
    };
    Mischief mischief = Mischief::Correct;
    QList<Piece> pieces;
    std::optional<std::chrono::milliseconds> hangUpAfter;
};

// The plain way: the reply as it is, with noise in front if asked for.
Delivery plainDelivery(const QByteArray& reply, bool noiseInFront);

// Picks one mischief for every frame the handset answers and works it on the
// reply. The pick depends only on the seed and the number of frames before, so
// a run that went wrong can be replayed with its seed. Free of I/O like
// Handset; HandsetLine carries the delivery out.
class Chaos {
public:
    explicit Chaos(quint64 seed) : seed_(seed) {}

    Delivery next(const Answer& answer);

private:
    quint64 seed_;
    quint64 frameCount_ = 0;
};
