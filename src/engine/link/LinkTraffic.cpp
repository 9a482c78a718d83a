#include "engine/link/LinkTraffic.h"

#include "engine/link/Wire.h"
#include "engine/platform/Clock.h"
#include "engine/platform/TextFiles.h"

#include <cstring>

using namespace std::chrono_literals;

namespace {

// Received trace lines reach the disk at most this late: a crash of the tool
// loses no more than the lines of this moment.
constexpr auto kTraceFlushDelay = 100ms;
// A flood of lines is written out in pieces of this size.
constexpr qsizetype kTraceRecordsHeld = 64 * 1024;

// QByteArray::append goes through its general insert, which on a path taken
// for every line costs more than the copying itself.
void appendCopy(QByteArray& bytes, QByteArrayView more) {
    if (more.isEmpty())
        return;
    const qsizetype from = bytes.size();
    bytes.resize(from + more.size());
    std::memcpy(bytes.data() + from, more.data(), size_t(more.size()));
}

} // namespace

LinkTraffic::LinkTraffic(QObject* parent) : QObject(parent) {
    setControlCharNames(wire::controlCharNames());
    traceFlush_.setSingleShot(true);
    traceFlush_.setInterval(kTraceFlushDelay);
    connect(&traceFlush_, &QTimer::timeout, this, &LinkTraffic::flushTraceRecords);
}

LinkTraffic::~LinkTraffic() {
    flushTraceRecords();
}

void LinkTraffic::setControlCharNames(const QStringList& names) {
    names_ = names;
    namesLatin1_ = QByteArrayList();
    for (const QString& name : names) {
        std::optional<QByteArray> inLatin1 = wire::latin1(name);
        if (!inLatin1) {
            namesLatin1_.reset();
            return;
        }
        namesLatin1_->append(*inLatin1);
    }
}

void LinkTraffic::setTraceFile(int fileNumber) {
    flushTraceRecords();
    traceFile_ = fileNumber;
}

void LinkTraffic::restartElapsedTimes() {
    sentAt_ = daytime::secondsSinceMidnight();
}

// The clock restarts with the frame, whether it shows or not.
void LinkTraffic::sending(Sent kind, const QByteArray& frame) {
    switch (kind) {
    case Sent::Command:
        logSentLine(wire::logLine(frame, names_), traceOptionSelected_);
        break;
    case Sent::AtCommand:
        ++atCommandCount_;
        logSentLine(wire::atCommandPrefix(atCommandCount_) + wire::logLine(frame, names_), true);
        break;
    case Sent::Silent:
        break;
    }
    restartElapsedTimes();
}

// The lines of one arrival came at one moment: the clock is read once.
void LinkTraffic::arrivalBegins() {
    arrivedAt_ = daytime::secondsSinceMidnight();
}

void LinkTraffic::logSentLine(const QString& line, bool toTraceFile) {
    if (toTraceFile && traceFile_ > 0)
        writeTraceRecord(u'\n' + line + u'\n');
    log_.appendLine(line);
}

// A frame sent is written at once, behind the lines received before it.
void LinkTraffic::writeTraceRecord(const QString& record) {
    flushTraceRecords();
    if (ErrorResult failure = textfiles::print(traceFile_, record.toLatin1()))
        traceFileMet(*failure);
}

void LinkTraffic::replyLogged(const QByteArray& reply) {
    updateElapsedText();
    if (elapsedLatin1_ && namesLatin1_)
        logReplyInLatin1(reply);
    else
        logReplyAsText(reply);
}

void LinkTraffic::updateElapsedText() {
    const float now = arrivedAt_ ? *arrivedAt_ : daytime::secondsSinceMidnight();
    const float elapsed = wire::secondsSince(sentAt_, now);
    const double hundredths = wire::elapsedHundredths(elapsed);
    if (!elapsedText_.isEmpty() && hundredths == elapsedShown_)
        return;
    elapsedShown_ = hundredths;
    elapsedText_ = wire::elapsedText(elapsed);
    elapsedLatin1_ = wire::latin1(elapsedText_);
}

// Built once as the trace file takes it, and widened for the traffic box.
void LinkTraffic::logReplyInLatin1(const QByteArray& reply) {
    receivedRecord_.resize(0);
    wire::appendReplyPrefix(receivedRecord_, *elapsedLatin1_, reply);
    wire::appendLogLine(receivedRecord_, reply, *namesLatin1_);
    if (traceFile_ > 0)
        bufferTraceRecord(QByteArrayView(receivedRecord_));
    log_.appendLine(QLatin1StringView(receivedRecord_));
}

void LinkTraffic::logReplyAsText(const QByteArray& reply) {
    receivedLine_.resize(0);
    wire::appendReplyPrefix(receivedLine_, elapsedText_, reply);
    wire::appendLogLine(receivedLine_, reply, names_);
    if (traceFile_ > 0)
        bufferTraceRecord(QStringView(receivedLine_));
    log_.appendLine(receivedLine_);
}

// Received lines are written out together a moment later: a steady stream
// costs a write every tenth of a second, not one per line.
void LinkTraffic::bufferTraceRecord(QByteArrayView line) {
    appendCopy(traceRecords_, line);
    endTraceRecord();
}

void LinkTraffic::bufferTraceRecord(QStringView line) {
    const qsizetype from = traceRecords_.size();
    traceRecords_.resize(from + line.size());
    char* out = latin1_.appendToBuffer(traceRecords_.data() + from, line);
    // A character outside Latin-1 written as one "?" may take two units.
    traceRecords_.truncate(out - traceRecords_.constData());
    endTraceRecord();
}

void LinkTraffic::endTraceRecord() {
    appendCopy(traceRecords_, "\n\r\n");
    if (traceRecords_.size() >= kTraceRecordsHeld)
        flushTraceRecords();
    else if (!traceFlush_.isActive())
        traceFlush_.start();
}

void LinkTraffic::flushTraceRecords() {
    traceFlush_.stop();
    if (traceRecords_.isEmpty())
        return;
    // Taken out first: while a failure is shown, more lines may come in.
    const QByteArray records = std::exchange(traceRecords_, {});
    traceRecords_.reserve(kTraceRecordsHeld + kTraceRecordsHeld / 4);
    if (traceFile_ <= 0)
        return;
    if (ErrorResult failure = textfiles::printRecords(traceFile_, records))
        traceFileMet(*failure);
}

// Told once the line at hand is handled: whoever shows it may open a box,
// whose event loop brings more lines.
void LinkTraffic::traceFileMet(const RuntimeError& error) {
    QMetaObject::invokeMethod(
        this, [this, error] { Q_EMIT traceFileFailed(error); }, Qt::QueuedConnection);
}
