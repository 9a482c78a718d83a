#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QString>
#include <QStringList>

#include <optional>

// The line format of the handset link as plain functions over byte strings:
// framing, the readable traffic lines, cutting replies out of the receive
// buffer and telling acknowledgements from lines to log. One byte is one
// character (Latin-1), never UTF-8.
namespace wire {

inline constexpr char SOH = 0x01;
inline constexpr char STX = 0x02;
inline constexpr char ETX = 0x03;
inline constexpr char ACK = 0x06;
inline constexpr char LF = 0x0A;
inline constexpr char CR = 0x0D;
inline constexpr char NAK = 0x15;

// "NUL" .. "US" for the codes 0 to 31 and " " at index 32.
const QStringList& controlCharNames();

// Text that already ends with ETX goes out unchanged (an empty text does not
// end with ETX); any other text gets the start character in front and the end
// character behind, each only when configured.
QByteArray framed(const QByteArray& txText, std::optional<quint8> startChar,
                  std::optional<quint8> endChar);

// Bytes as the traffic box shows them: a code below 32 as "<" name ">", every
// other byte as its Latin-1 character. A name missing from `names` shows as
// "<>".
QString logLine(const QByteArray& bytes, const QStringList& names);
// The same, written behind the text already in `line`.
void appendLogLine(QString& line, QByteArrayView bytes, const QStringList& names);
// The same in Latin-1, with the names in Latin-1: a received line is built
// once as the trace file takes it and widened for the traffic box.
void appendLogLine(QByteArray& line, QByteArrayView bytes, const QByteArrayList& names);

// The Latin-1 form of a text, when every character of it has one.
std::optional<QByteArray> latin1(QStringView text);

// "(" count ")  " in front of a frame sent by SendenAT.
QString atCommandPrefix(int count);

// Seconds from `sendTime` to `now`, both seconds since midnight, computed in
// single precision like the timer values themselves.
float secondsSince(float sendTime, float now);

// Elapsed seconds as "##0.00".
QString elapsedText(double seconds);
// The hundredths elapsedText() rounds to: times with the same hundredths are
// written alike, so a stream of lines formats its elapsed time only when it
// changes.
double elapsedHundredths(double seconds);

// "(" elapsed " s)" in front of a received reply, the elapsed seconds as
// elapsedText() gives them: two blanks follow for a reply that starts with
// "AT" (the echo of an AT command), nine for any other.
QString replyPrefix(const QString& elapsedText, const QByteArray& reply);
// The same, written behind the text already in `line`.
void appendReplyPrefix(QString& line, const QString& elapsedText, const QByteArray& reply);
void appendReplyPrefix(QByteArray& line, const QByteArray& elapsedText, const QByteArray& reply);

struct ReplyCut {
    QByteArray reply; // terminator included
    bool foundByEtx;  // cut at an ETX while no CR was buffered: stop the
                      // reply timer and show the success text
};

// Cuts the first reply out of the receive buffer. A CR anywhere in the buffer
// wins over an earlier ETX; an ETX ends a reply only while no CR is buffered.
// Without any terminator nothing is cut and the buffer stays as it is.
std::optional<ReplyCut> cutReply(QByteArray& buffer);

enum class ReplyKind {
    AckOk,           // STX ACK ETX: stop the timer, show the success text
    AckFailed,       // STX, other result, ETX: stop the timer, show the failure
    DroppedStxReply, // any other reply starting with STX while the trace is off
    LogLine,         // everything else, and every reply while the trace is on
};

ReplyKind classifyReply(const QByteArray& reply, bool traceOn);

// True for a base-station list record: "L:" right after the start character.
bool isListRecord(const QByteArray& txText);

// The traffic text: lines with CR LF, of which only the last `limit`
// characters are kept. Appending costs the length of the line (amortised),
// not the length of the whole text.
class BoundedText {
public:
    static constexpr qsizetype kTrafficLimit = 20000;

    explicit BoundedText(qsizetype limit = kTrafficLimit);

    // Appends the line and CR LF, dropping the oldest characters beyond the
    // limit.
    void append(QStringView line);
    void append(QLatin1StringView line);
    void clear();

    // Exactly the last `limit` characters (or fewer) of all lines appended.
    QString text() const;
    qsizetype size() const { return storage_.size() - start_; }
    qsizetype limit() const { return limit_; }
    // Characters appended since the text was made or cleared, dropped ones
    // included: a view that remembers it knows later what came since.
    qint64 appendedTotal() const { return appendedTotal_; }

private:
    template <class Line> void appendLine(Line line);
    void compact();

    qsizetype limit_;
    QString storage_;
    qsizetype start_ = 0; // text() begins here; storage_ is trimmed in steps
    qint64 appendedTotal_ = 0;
};

// What a view that shows `shown` does to show `now`, when `added` characters
// were appended to the text in between: remove the first characters, then
// append `appended` at the end. When the characters dropped reach beyond
// what the view shows, it shows the whole text instead.
struct Mirroring {
    bool wholeText = false;
    qsizetype removed = 0;
    // The same span counted in QTextDocument positions, where a CR LF pair
    // is one block break: what a QPlainTextEdit that inserts `appended` with
    // QTextCursor::insertText has to remove.
    qsizetype removedDocumentPositions = 0;
    QStringView appended;

    static Mirroring whole() {
        Mirroring step;
        step.wholeText = true;
        return step;
    }
};

// `appended` points into `now`, which must outlive it.
Mirroring mirroring(QStringView shown, const QString& now, qint64 added);
Mirroring mirroring(QStringView shown, QString&& now, qint64 added) = delete;

} // namespace wire
