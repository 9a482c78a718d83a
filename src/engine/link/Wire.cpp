#include "engine/link/Wire.h"

#include "engine/link/SentFrames.h"
#include "engine/platform/Numeric.h"

#include <QLatin1Char>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace wire {

const QStringList& controlCharNames() {
    static const QStringList names = {
        QStringLiteral("NUL"), QStringLiteral("SOH"), QStringLiteral("STX"), QStringLiteral("ETX"),
        QStringLiteral("EOT"), QStringLiteral("ENQ"), QStringLiteral("ACK"), QStringLiteral("BEL"),
        QStringLiteral("BS"),  QStringLiteral("HT"),  QStringLiteral("LF"),  QStringLiteral("VT"),
        QStringLiteral("FF"),  QStringLiteral("CR"),  QStringLiteral("SO"),  QStringLiteral("SI"),
        QStringLiteral("DLE"), QStringLiteral("DC1"), QStringLiteral("DC2"), QStringLiteral("DC3"),
        QStringLiteral("DC4"), QStringLiteral("NAK"), QStringLiteral("SYN"), QStringLiteral("ETB"),
        QStringLiteral("CAN"), QStringLiteral("EM"),  QStringLiteral("SUB"), QStringLiteral("ESC"),
        QStringLiteral("FS"),  QStringLiteral("GS"),  QStringLiteral("RS"),  QStringLiteral("US"),
        QStringLiteral(" "),
    };
    return names;
}

QByteArray framed(const QByteArray& txText, std::optional<quint8> startChar,
                  std::optional<quint8> endChar) {
    if (txText.endsWith(ETX))
        return txText;
    QByteArray frame;
    frame.reserve(txText.size() + 2);
    if (startChar)
        frame += char(*startChar);
    frame += txText;
    if (endChar)
        frame += char(*endChar);
    return frame;
}

QString logLine(const QByteArray& bytes, const QStringList& names) {
    QString line;
    appendLogLine(line, bytes, names);
    return line;
}

namespace {

// Room for `count` more bytes at the end of `text`, where they go.
char* grownBy(QByteArray& text, qsizetype count) {
    const qsizetype from = text.size();
    text.resize(from + count);
    return text.data() + from;
}

// An empty view may have no data at all, which memcpy must not be given.
char* copied(char* out, QByteArrayView bytes) {
    if (bytes.isEmpty())
        return out;
    std::memcpy(out, bytes.data(), size_t(bytes.size()));
    return out + bytes.size();
}

// The first byte below 32 from `at` on, or `end`. Control characters are
// rare inside a line, so eight bytes are looked at in one go: subtracting 32
// from each byte of a word that holds one borrows into the top bit of a byte
// that had it clear.
const char* nextControlCharacter(const char* at, const char* end) {
    constexpr quint64 ones = 0x0101010101010101;
    constexpr quint64 tops = 0x8080808080808080;
    for (; end - at >= 8; at += 8) {
        quint64 word = 0;
        std::memcpy(&word, at, sizeof word);
        if ((word - 32 * ones) & ~word & tops)
            break;
    }
    while (at != end && uchar(*at) >= 32)
        ++at;
    return at;
}

} // namespace

// The printable stretches between control characters go in one piece each:
// a trace line is built once per line received.
void appendLogLine(QString& line, QByteArrayView bytes, const QStringList& names) {
    static const QString unnamed;
    qsizetype stretch = 0;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto code = uchar(bytes[i]);
        if (code >= 32)
            continue;
        line.append(QLatin1StringView(bytes.sliced(stretch, i - stretch)));
        line += u'<';
        line += code < names.size() ? names.at(code) : unnamed;
        line += u'>';
        stretch = i + 1;
    }
    line.append(QLatin1StringView(bytes.sliced(stretch)));
}

// Measured first and then copied in: appending piece by piece costs a
// QByteArray more than the copying does.
void appendLogLine(QByteArray& line, QByteArrayView bytes, const QByteArrayList& names) {
    static const QByteArray unnamed;
    const auto nameOf = [&](uchar code) -> const QByteArray& {
        return code < names.size() ? names.at(code) : unnamed;
    };
    const char* const begin = bytes.data();
    const char* const end = begin + bytes.size();
    qsizetype length = bytes.size();
    for (const char* at = nextControlCharacter(begin, end); at != end;
         at = nextControlCharacter(at + 1, end))
        length += nameOf(uchar(*at)).size() + 1;
    char* out = grownBy(line, length);
    const char* stretch = begin;
    for (const char* at = nextControlCharacter(begin, end); at != end;
         at = nextControlCharacter(at + 1, end)) {
        out = copied(out, QByteArrayView(stretch, at));
        *out++ = '<';
        out = copied(out, nameOf(uchar(*at)));
        *out++ = '>';
        stretch = at + 1;
    }
    copied(out, QByteArrayView(stretch, end));
}

std::optional<QByteArray> latin1(QStringView text) {
    if (!QtPrivate::isLatin1(text))
        return std::nullopt;
    return text.toLatin1();
}

QString atCommandPrefix(int count) {
    return u'(' + QString::number(count) + QStringLiteral(")  ");
}

float secondsSince(float sendTime, float now) {
    return now - sendTime;
}

QString elapsedText(double seconds) {
    return numeric::format(seconds, QStringLiteral("##0.00"));
}

double elapsedHundredths(double seconds) {
    return std::isfinite(seconds) ? std::round(seconds * 100) : 0.0;
}

QString replyPrefix(const QString& elapsedText, const QByteArray& reply) {
    QString prefix;
    appendReplyPrefix(prefix, elapsedText, reply);
    return prefix;
}

namespace {

qsizetype gapAfterPrefix(const QByteArray& reply) {
    return reply.startsWith("AT") ? 2 : 9;
}

} // namespace

void appendReplyPrefix(QString& line, const QString& elapsedText, const QByteArray& reply) {
    const qsizetype gap = gapAfterPrefix(reply);
    // Room for the reply's own characters too: the log line goes on here.
    // Asked only when short of it: QString reallocates when asked for
    // exactly the room it has, which a line of the same length does.
    const qsizetype room = line.size() + elapsedText.size() + 4 + gap + reply.size() + 8;
    if (line.capacity() < room)
        line.reserve(room);
    line += u'(';
    line += elapsedText;
    line += u" s)";
    line.resize(line.size() + gap, u' ');
}

void appendReplyPrefix(QByteArray& line, const QByteArray& elapsedText, const QByteArray& reply) {
    const qsizetype gap = gapAfterPrefix(reply);
    char* out = grownBy(line, elapsedText.size() + 4 + gap);
    *out++ = '(';
    out = copied(out, elapsedText);
    out = copied(out, " s)");
    std::memset(out, ' ', size_t(gap));
}

std::optional<ReplyCut> cutReply(QByteArray& buffer) {
    qsizetype terminator = buffer.indexOf(CR);
    bool foundByEtx = false;
    if (terminator < 0) {
        terminator = buffer.indexOf(ETX);
        foundByEtx = terminator >= 0;
    }
    if (terminator < 0)
        return std::nullopt;
    // A buffer that is one reply, as a paced line usually is, is handed over
    // whole rather than copied.
    if (terminator + 1 == buffer.size())
        return ReplyCut{std::exchange(buffer, {}), foundByEtx};
    ReplyCut cut{buffer.left(terminator + 1), foundByEtx};
    buffer.remove(0, terminator + 1);
    return cut;
}

ReplyKind classifyReply(const QByteArray& reply, bool traceOn) {
    if (traceOn || !reply.startsWith(STX))
        return ReplyKind::LogLine;
    if (reply.size() != 3)
        return ReplyKind::DroppedStxReply;
    return reply.at(1) == ACK ? ReplyKind::AckOk : ReplyKind::AckFailed;
}

bool isListRecord(const QByteArray& txText) {
    return txText.mid(1, 2) == sentframes::kListHead;
}

BoundedText::BoundedText(qsizetype limit) : limit_(std::max<qsizetype>(limit, 0)) {}

void BoundedText::append(QStringView line) {
    appendLine(line);
}

// Widened straight into the text, without a line of its own on the way.
void BoundedText::append(QLatin1StringView line) {
    appendLine(line);
}

template <class Line> void BoundedText::appendLine(Line line) {
    storage_.append(line);
    storage_.append(u"\r\n");
    appendedTotal_ += line.size() + 2;
    start_ = std::max(start_, storage_.size() - limit_);
    compact();
}

void BoundedText::clear() {
    storage_.clear();
    start_ = 0;
    appendedTotal_ = 0;
}

QString BoundedText::text() const {
    return storage_.mid(start_);
}

namespace {

// A CR that a LF follows makes one block break together with it; the LF is
// counted for both.
qsizetype documentPositions(QStringView text, qsizetype count) {
    qsizetype positions = 0;
    for (qsizetype i = 0; i < count; ++i) {
        const bool crOfPair = text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n';
        if (!crOfPair)
            ++positions;
    }
    return positions;
}

} // namespace

Mirroring mirroring(QStringView shown, const QString& now, qint64 added) {
    const qint64 kept = qint64(now.size()) - added;
    if (added < 0 || kept < 0 || kept > shown.size())
        return Mirroring::whole();
    Mirroring step;
    step.removed = shown.size() - qsizetype(kept);
    step.removedDocumentPositions = documentPositions(shown, step.removed);
    step.appended = QStringView(now).last(qsizetype(added));
    return step;
}

// Dropped characters are released only once they add up to a whole limit, so
// the remaining text is moved once per `limit` appended characters at most.
void BoundedText::compact() {
    if (start_ < std::max<qsizetype>(limit_, 1))
        return;
    storage_.remove(0, start_);
    start_ = 0;
}

} // namespace wire
