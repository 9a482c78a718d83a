// Arbitrary received bytes, fed in chunks of varying size, through the reply
// cutter, the classification, the log-line rendering and the bounded traffic
// text. The first byte chooses the chunk sizes, the trace state, the frame
// characters and the traffic limit; the rest is the byte stream.
#include "engine/link/Wire.h"

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>

namespace {

// A failed check traps at once, ending the process on the input that broke it.
void check(bool condition) {
    if (!condition)
        __builtin_trap();
}

// A byte below 32 renders as its name plus two characters, and any other byte as one character.
// For example, "A" followed by a control byte whose name has three letters gives 1 + 5 = 6.
// `names` must hold an entry for each of the 32 values.
qsizetype expectedLogLength(const QByteArray& bytes, const QStringList& names) {
    qsizetype length = 0;
    for (const char byte : bytes)
        length += uchar(byte) < 32 ? names.at(uchar(byte)).size() + 2 : 1;
    return length;
}

// A reply cut at ETX has its first ETX as its last byte, and neither it nor the rest of the buffer
// holds a CR. A reply cut at CR has its first CR as its last byte.
void checkCut(const wire::ReplyCut& cut, const QByteArray& rest) {
    const QByteArray& reply = cut.reply;
    check(!reply.isEmpty());
    if (cut.foundByEtx) {
        check(reply.indexOf(wire::ETX) == reply.size() - 1);
        check(!reply.contains(wire::CR) && !rest.contains(wire::CR));
    } else {
        check(reply.indexOf(wire::CR) == reply.size() - 1);
    }
}

// The kind must follow from the trace state, a leading STX and a length of 3 alone. With trace on,
// every reply is a LogLine.
void checkClassification(const QByteArray& reply, bool traceOn, wire::ReplyKind kind) {
    const bool framedReply = !traceOn && reply.startsWith(wire::STX);
    switch (kind) {
    case wire::ReplyKind::AckOk:
        check(framedReply && reply.size() == 3 && reply.at(1) == wire::ACK);
        break;
    case wire::ReplyKind::AckFailed:
        check(framedReply && reply.size() == 3 && reply.at(1) != wire::ACK);
        break;
    case wire::ReplyKind::DroppedStxReply:
        check(framedReply && reply.size() != 3);
        break;
    case wire::ReplyKind::LogLine:
        check(!framedReply);
        break;
    }
}

// Text that already ends in ETX comes back unchanged. Otherwise each chosen start or end character
// adds exactly one byte around the unchanged text.
void checkFraming(const QByteArray& text, std::optional<quint8> start, std::optional<quint8> end) {
    const QByteArray frame = wire::framed(text, start, end);
    if (text.endsWith(wire::ETX)) {
        check(frame == text);
        return;
    }
    check(frame.size() == text.size() + (start ? 1 : 0) + (end ? 1 : 0));
    check(frame.mid(start ? 1 : 0, text.size()) == text);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const uint8_t control = data[0];
    // The control byte's bit 0 turns trace on, bit 1 asks for an STX start and bit 2 asks for a CR
    // end.
    const bool traceOn = (control & 0x01) != 0;
    const std::optional<quint8> startChar =
        (control & 0x02) ? std::optional<quint8>(wire::STX) : std::nullopt;
    const std::optional<quint8> endChar =
        (control & 0x04) ? std::optional<quint8>(wire::CR) : std::nullopt;
    // Chunk sizes are seeded from the control byte, so one input is always cut into the same
    // chunks.
    std::minstd_rand chunkSizes(control + 1u);
    const QByteArray stream(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    const QStringList& names = wire::controlCharNames();
    // The names are converted to Latin-1 once, on the first call, and kept for the rest of the
    // run.
    static const QByteArrayList latin1Names = [&] {
        QByteArrayList list;
        for (const QString& name : names)
            list.append(name.toLatin1());
        return list;
    }();

    // The traffic limit ranges from 16 to 271 characters.
    wire::BoundedText traffic(16 + control);
    QString view;
    qint64 viewTotal = 0;
    QByteArray buffer;
    QByteArray cuts;
    qsizetype fed = 0;
    while (fed < stream.size()) {
        // Chunks are 1 to 40 bytes long, and the last one is shortened to what remains.
        const qsizetype chunk = std::min<qsizetype>(1 + chunkSizes() % 40, stream.size() - fed);
        buffer += stream.mid(fed, chunk);
        fed += chunk;
        // One chunk can complete several replies, so cutting repeats until the buffer holds none.
        while (const auto cut = wire::cutReply(buffer)) {
            checkCut(*cut, buffer);
            cuts += cut->reply;
            // The bytes cut so far plus the bytes still buffered must always equal the bytes fed.
            check(buffer.size() == fed - cuts.size());

            const wire::ReplyKind kind = wire::classifyReply(cut->reply, traceOn);
            checkClassification(cut->reply, traceOn, kind);
            checkFraming(cut->reply, startChar, endChar);

            const QString rendered = wire::logLine(cut->reply, names);
            check(rendered.size() == expectedLogLength(cut->reply, names));
            check(std::none_of(rendered.cbegin(), rendered.cend(),
                               [](QChar c) { return c.unicode() < 32; }));
            QByteArray inLatin1;
            wire::appendLogLine(inLatin1, cut->reply, latin1Names);
            check(QString::fromLatin1(inLatin1) == rendered);
            // Only replies classified as LogLine go into the bounded traffic text.
            if (kind != wire::ReplyKind::LogLine)
                continue;
            traffic.append(wire::replyPrefix(wire::elapsedText(control * 0.37), cut->reply) +
                           rendered);
            check(traffic.size() <= traffic.limit());
            // The view is brought up to date only when the cut total is a multiple of three. This
            // lets several appends, and any trimming of the bounded text, pile up between two
            // updates.
            if (cuts.size() % 3 != 0)
                continue;
            const QString now = traffic.text();
            // The result either replaces the whole view, or removes a prefix and appends a tail.
            // Either way, the view must end up equal to the text.
            const wire::Mirroring step =
                wire::mirroring(view, now, traffic.appendedTotal() - viewTotal);
            if (step.wholeText) {
                view = now;
            } else {
                check(step.removed <= view.size());
                check(step.removedDocumentPositions <= step.removed);
                view.remove(0, step.removed);
                view += step.appended;
            }
            viewTotal = traffic.appendedTotal();
            check(view == now);
        }
        check(buffer.size() == fed - cuts.size());
        // Any CR or ETX left in the buffer would already have ended a reply.
        check(!buffer.contains(wire::CR) && !buffer.contains(wire::ETX));
    }
    // The replies in order plus the leftover must reproduce the stream, with nothing lost or
    // doubled.
    check(cuts + buffer == stream);
    return 0;
}
