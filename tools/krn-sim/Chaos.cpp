/*
 * Turns each handset answer into a Delivery that imitates a faulty handset, adapter or line.
 * Chaos::next builds dice from the seed and its own frame counter, choicesFor lists the mischiefs
 * that fit the request, and worked hands the reply and the same dice to one builder. Each builder
 * returns a Delivery: whole makes at most one piece with no pause, dribbled makes many paused
 * pieces, and hungUp also sets hangUpAfter. The only state kept between frames is the counter in
 * Chaos; the tables here are static and read-only.
 */
#include "Chaos.h"

#include <utility>

using namespace std::chrono_literals;

namespace {

constexpr char SOH = 0x01;
constexpr char STX = 0x02;
constexpr char ETX = 0x03;
constexpr char ACK = 0x06;
constexpr char CR = 0x0D;
constexpr char NAK = 0x15;

// splitmix64: the same numbers with every compiler and library, so a seed
// replays the same answers anywhere.
class Dice {
public:
    explicit Dice(quint64 state) : state_(state) {}

    // Each call moves the state on by a fixed step and mixes the result; the unsigned state wraps
    // modulo 2^64 as the language defines.
    quint64 roll() {
        quint64 z = state_ += 0x9E3779B97F4A7C15ULL;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // From lowest to highest, both included.
    qsizetype between(qsizetype lowest, qsizetype highest) {
        // The range size is highest - lowest + 1, and highest must not be below lowest. For
        // example, between(1, 20) gives roll() % 20 + 1, which is 1 to 20, and between(6, 6)
        // always gives 6.
        return lowest + qsizetype(roll() % quint64(highest - lowest + 1));
    }
    bool coin() { return (roll() & 1) != 0; }
    // The choices list must hold at least one entry; every caller here passes a fixed, non-empty
    // list.
    template <class T> T oneOf(const QList<T>& choices) {
        return choices.at(between(0, choices.size() - 1));
    }

private:
    quint64 state_;
};

quint64 mixed(quint64 value) {
    return Dice(value).roll();
}

// Every frame gets dice of its own: the same frame number under the same
// seed rolls the same, whatever the frames before asked for, and neighbouring
// seeds share no frames.
Dice diceFor(quint64 seed, quint64 frameNumber) {
    // The seed is mixed before the XOR, so seeds s and s+1 do not give the same inputs for
    // neighbouring frame numbers.
    return Dice(mixed(mixed(seed) ^ frameNumber));
}

QByteArray framed(QByteArrayView payload) {
    return STX + payload.toByteArray() + ETX;
}

// Empty bytes give no piece at all. Silence therefore sends nothing, and HandsetLine::handle drops
// such a delivery unless the trace switch changes.
Delivery whole(Mischief mischief, QByteArray bytes) {
    Delivery delivery{mischief, {}, std::nullopt};
    if (!bytes.isEmpty())
        delivery.pieces.append({0ms, std::move(bytes)});
    return delivery;
}

// Noise as a line picks it up: NUL, high bytes, escape characters and the
// stray start, end and line characters that may cut a reply.
QByteArray noise(Dice& dice) {
    static const QList<char> palette = {'\x00', '\xFF', '\x80', '\xA5', '\x7F', '\x1B', STX, ETX,
                                        CR,     SOH,    '\n',   ACK,    NAK,    ',',    '#', 'x'};
    QByteArray bytes;
    // Draws 1 to 24 bytes from the palette, with repeats allowed.
    for (qsizetype count = dice.between(1, 24); count > 0; --count)
        bytes.append(dice.oneOf(palette));
    return bytes;
}

// Between two characters of the reply, so the frame around it stays.
QByteArray insertedInside(QByteArray reply, const QByteArray& bytes, Dice& dice) {
    // A reply shorter than 2 gets the bytes at its end. A longer one gets them at index 1 to
    // size-1: a 5-byte reply takes them at 1 to 4, so its first and last bytes stay outermost.
    const qsizetype at = reply.size() < 2 ? reply.size() : dice.between(1, reply.size() - 1);
    return reply.insert(at, bytes);
}

QByteArray oddFrame(Dice& dice) {
    // Four fixed frames, none of which is the plain acknowledgement or refusal frame.
    const QList<QByteArray> frames = {framed("ERR"), framed(""), framed(QByteArray() + ACK + '1'),
                                      "xyz" + framed(QByteArray(1, ACK))};
    return dice.oneOf(frames);
}

Delivery withNoise(const QByteArray& reply, Dice& dice) {
    const QByteArray bytes = noise(dice);
    // The coin puts the noise either in front of the reply or inside it.
    return whole(Mischief::Noise, dice.coin() ? bytes + reply : insertedInside(reply, bytes, dice));
}

Delivery dribbled(const QByteArray& reply, Dice& dice) {
    Delivery delivery{Mischief::Dribble, {}, std::nullopt};
    for (const char byte : reply) {
        // The first byte goes out at once and each later byte follows 1 to 20 ms after the one
        // before; an empty reply yields no pieces.
        const auto pause =
            delivery.pieces.isEmpty() ? 0ms : std::chrono::milliseconds(dice.between(1, 20));
        delivery.pieces.append({pause, QByteArray(1, byte)});
    }
    return delivery;
}

// An adapter pulled out before, while or after the reply went out, and at
// once or a moment later, so the tool meets the loss at every step.
Delivery hungUp(const QByteArray& reply, Dice& dice) {
    // For a 5-byte reply, part is 1 to 4, and then none, part or all of the reply is sent. Replies
    // shorter than 2 use 0 as the part.
    const qsizetype part = reply.size() < 2 ? 0 : dice.between(1, reply.size() - 1);
    Delivery delivery =
        whole(Mischief::HangUp, reply.first(dice.oneOf<qsizetype>({0, part, reply.size()})));
    // The hang-up comes 0 to 100 ms after the last byte has been written.
    delivery.hangUpAfter = std::chrono::milliseconds(dice.between(0, 100));
    return delivery;
}

Delivery flood(const QByteArray& reply, Dice& dice) {
    // Between 64 and 512 KiB, drawn in whole KiB.
    const qsizetype size = dice.between(64, 512) * 1024;
    const bool terminators = dice.coin();
    QByteArray bytes(size, Qt::Uninitialized);
    for (char& byte : bytes) {
        byte = char(dice.roll());
        // Without terminators, ETX and CR become 'x', so no frame or text line can end inside the
        // flood; with them, random bytes may end one.
        if (!terminators && (byte == ETX || byte == CR))
            byte = 'x';
    }
    if (dice.coin())
        bytes.append(reply);
    return whole(Mischief::Flood, std::move(bytes));
}

// The parts of an identity reply: identity, call numbers, fixed fields.
struct IdentityParts {
    QByteArray identity, callNumber1, callNumber2, fixedFields;

    QByteArray reply() const {
        return framed(identity + ',' + callNumber1 + ',' + callNumber2 + ',' + fixedFields);
    }
};

// Accepts only STX ... ETX with exactly four comma-separated fields in between; any other shape
// gives nullopt.
std::optional<IdentityParts> identityParts(const QByteArray& reply) {
    if (reply.size() < 2 || !reply.startsWith(STX) || !reply.endsWith(ETX))
        return std::nullopt;
    const QList<QByteArray> fields = reply.sliced(1, reply.size() - 2).split(',');
    if (fields.size() != 4)
        return std::nullopt;
    return IdentityParts{fields[0], fields[1], fields[2], fields[3]};
}

// A digit of the serial number or of a numeric fixed field becomes something
// that is no digit.
void spoilDigit(IdentityParts& parts, Dice& dice) {
    static const QList<qsizetype> fixedDigits = {2, 3, 4, 5, 6, 7, 10, 11, 12, 13, 14, 15, 16, 17};
    static const QList<char> nonDigits = {'x', 'A', ' ', '-', '/', ':', '\x80'};
    const char nonDigit = dice.oneOf(nonDigits);
    // Identity digits start at index 6. The fixed-field branch needs more than fixedDigits.last()
    // characters. When neither branch applies, the parts stay as they were.
    if (dice.coin() && parts.identity.size() > 6)
        parts.identity[dice.between(6, parts.identity.size() - 1)] = nonDigit;
    else if (parts.fixedFields.size() > fixedDigits.last())
        parts.fixedFields[dice.oneOf(fixedDigits)] = nonDigit;
}

// 17, 19 or 20 characters after the third "," instead of 18.
void misfitFixedFields(IdentityParts& parts, Dice& dice) {
    const qsizetype length = dice.oneOf<qsizetype>({17, 19, 20});
    // Passing true truncates: 18 characters become 17 by losing the last one, or grow to 19 or 20
    // with trailing '0'.
    parts.fixedFields = parts.fixedFields.leftJustified(length, '0', true);
}

// Far beyond the 22 characters a call number may have: up to 64 KiB.
void hugeCallNumber(IdentityParts& parts, Dice& dice) {
    QByteArray& number = dice.coin() ? parts.callNumber1 : parts.callNumber2;
    // 1 to 64 KiB of '7'.
    number = QByteArray(dice.between(1, 64) * 1024, '7');
}

Delivery wrongIdentity(const QByteArray& reply, Dice& dice) {
    std::optional<IdentityParts> parts = identityParts(reply);
    const qsizetype fault = dice.between(0, 4);
    // An unparsable reply, such as an empty one, also ends up here; an empty reply then carries
    // only the noise.
    if (!parts || fault == 0)
        return whole(Mischief::WrongIdentity, insertedInside(reply, noise(dice), dice));
    switch (fault) {
    case 1:
        spoilDigit(*parts, dice);
        break;
    case 2:
        // An extra ",n" gives the reply five comma-separated fields instead of four.
        parts->callNumber2.append(',' + QByteArray::number(dice.between(0, 99)));
        break;
    case 3:
        misfitFixedFields(*parts, dice);
        break;
    default:
        hugeCallNumber(*parts, dice);
        break;
    }
    return whole(Mischief::WrongIdentity, parts->reply());
}

Delivery wrongCalibration(Dice& dice) {
    const QByteArray acknowledged(1, ACK);
    // Either "xyz" or 3 to 65536 nines after the ACK.
    const QByteArray value =
        dice.coin() ? QByteArray("xyz") : QByteArray(dice.between(3, 64 * 1024), '9');
    return whole(Mischief::WrongCalibration, framed(acknowledged + value));
}

QList<Mischief> choicesFor(QByteArrayView request) {
    QList<Mischief> choices = {Mischief::Correct,  Mischief::Silence, Mischief::Refusal,
                               Mischief::OddFrame, Mischief::Noise,   Mischief::Dribble,
                               Mischief::HangUp,   Mischief::Flood};
    // Compares the whole frame as received, terminator included, so only an exact "P?" or "(LA)"
    // request widens the choice.
    if (request == framed("P?"))
        choices.append(Mischief::WrongIdentity);
    if (request == SOH + QByteArray("(LA)") + ETX)
        choices.append(Mischief::WrongCalibration);
    return choices;
}

Delivery worked(Mischief mischief, const QByteArray& reply, Dice& dice) {
    switch (mischief) {
    case Mischief::Correct:
        return whole(mischief, reply);
    case Mischief::Silence:
        return whole(mischief, {});
    case Mischief::Refusal:
        return whole(mischief, framed(QByteArray(1, NAK)));
    case Mischief::OddFrame:
        return whole(mischief, oddFrame(dice));
    case Mischief::Noise:
        return withNoise(reply, dice);
    case Mischief::Dribble:
        return dribbled(reply, dice);
    case Mischief::HangUp:
        return hungUp(reply, dice);
    case Mischief::Flood:
        return flood(reply, dice);
    case Mischief::WrongIdentity:
        return wrongIdentity(reply, dice);
    case Mischief::WrongCalibration:
        return wrongCalibration(dice);
    }
    // Reached only for a value outside the enumerators; it sends the reply unchanged.
    return whole(mischief, reply);
}

} // namespace

const char* mischiefName(Mischief mischief) {
    switch (mischief) {
    case Mischief::Correct:
        return "correct";
    case Mischief::Silence:
        return "silence";
    case Mischief::Refusal:
        return "refusal";
    case Mischief::OddFrame:
        return "odd frame";
    case Mischief::Noise:
        return "noise";
    case Mischief::Dribble:
        return "dribble";
    case Mischief::HangUp:
        return "hang-up";
    case Mischief::Flood:
        return "flood";
    case Mischief::WrongIdentity:
        return "wrong identity";
    case Mischief::WrongCalibration:
        return "wrong calibration";
    }
    return "?";
}

Delivery plainDelivery(const QByteArray& reply, bool noiseInFront) {
    static const char noise[] = {'\x00', '\xFF', '\x80', '\xA5', '\x7F', '\x1B', '#', '\x00'};
    // An empty reply never gets noise, so silence stays silence.
    if (reply.isEmpty() || !noiseInFront)
        return whole(Mischief::Correct, reply);
    return whole(Mischief::Correct, QByteArray(noise, sizeof noise) + reply);
}

Delivery Chaos::next(const Answer& answer) {
    // The counter goes up after use, so the first frame rolls with frame number 0.
    Dice dice = diceFor(seed_, frameCount_++);
    return worked(dice.oneOf(choicesFor(answer.request)), answer.reply, dice);
}
