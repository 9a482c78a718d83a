#include "engine/link/DeviceLink.h"

#include "engine/platform/Clock.h"
#include "engine/platform/TextFiles.h"

#include <cstring>

// The link's share of the traffic: the lines of the traffic box and the
// records of the trace file, built for every frame sent and every reply.

namespace {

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

// A frame sent is written at once, behind the lines received before it.
void DeviceLink::writeTraceRecord(const QString& record) {
    flushTraceRecords();
    if (ErrorResult failure = textfiles::print(allgemein().TraceFileNumber, record.toLatin1()))
        handleSendError(*failure);
}

// Received lines are written out together a moment later: a steady stream
// costs a write every tenth of a second, not one per line.
void DeviceLink::bufferTraceRecord(QByteArrayView line) {
    appendCopy(traceRecords_, line);
    endTraceRecord();
}

void DeviceLink::bufferTraceRecord(QStringView line) {
    const qsizetype from = traceRecords_.size();
    traceRecords_.resize(from + line.size());
    char* out = latin1_.appendToBuffer(traceRecords_.data() + from, line);
    // A character outside Latin-1 written as one "?" may take two units.
    traceRecords_.truncate(out - traceRecords_.constData());
    endTraceRecord();
}

void DeviceLink::endTraceRecord() {
    appendCopy(traceRecords_, "\n\r\n");
    if (traceRecords_.size() >= kTraceRecordsHeld)
        flushTraceRecords();
    else if (!traceFlush_.isActive())
        traceFlush_.start();
}

void DeviceLink::flushTraceRecords() {
    traceFlush_.stop();
    if (traceRecords_.isEmpty())
        return;
    // Taken out first: while a failure is shown, more lines may come in.
    const QByteArray records = std::exchange(traceRecords_, {});
    traceRecords_.reserve(kTraceRecordsHeld + kTraceRecordsHeld / 4);
    const int file = allgemein().TraceFileNumber;
    if (file <= 0)
        return;
    if (ErrorResult failure = textfiles::printRecords(file, records))
        handleSendError(*failure);
}

void DeviceLink::logSentFrame(const QString& line, bool toTraceFile) {
    if (toTraceFile && allgemein().TraceFileNumber > 0)
        writeTraceRecord(u'\n' + line + u'\n');
    trafficLog_.appendLine(line);
}

// The reply comes with the PIN masked.
void DeviceLink::logReply(const QByteArray& reply) {
    updateReplyElapsedText();
    const QByteArrayList* names = latin1ControlCharNames();
    if (elapsedLatin1_ && names)
        logReplyInLatin1(reply, *names);
    else
        logReplyAsText(reply);
    Q_EMIT lineReceived(reply);
}

void DeviceLink::updateReplyElapsedText() {
    const float now = arrivedAt_ ? *arrivedAt_ : daytime::secondsSinceMidnight();
    const float elapsed = wire::secondsSince(sentAt_, now);
    const double hundredths = wire::elapsedHundredths(elapsed);
    if (!replyElapsedText_.isEmpty() && hundredths == elapsedShown_)
        return;
    elapsedShown_ = hundredths;
    replyElapsedText_ = wire::elapsedText(elapsed);
    elapsedLatin1_ = wire::latin1(replyElapsedText_);
}

// Made again only when the shared list is another one: holding it, the link
// makes any change to it a new list.
const QByteArrayList* DeviceLink::latin1ControlCharNames() {
    const QStringList& names = allgemein().ControlCharNames;
    if (names.constData() != namesSeen_.constData() || names.size() != namesSeen_.size()) {
        namesSeen_ = names;
        namesLatin1_ = QByteArrayList();
        for (const QString& name : names) {
            std::optional<QByteArray> inLatin1 = wire::latin1(name);
            if (!inLatin1) {
                namesLatin1_.reset();
                break;
            }
            namesLatin1_->append(*inLatin1);
        }
    }
    return namesLatin1_ ? &*namesLatin1_ : nullptr;
}

// Built once as the trace file takes it, and widened for the traffic box.
void DeviceLink::logReplyInLatin1(const QByteArray& reply, const QByteArrayList& names) {
    receivedRecord_.resize(0);
    wire::appendReplyPrefix(receivedRecord_, *elapsedLatin1_, reply);
    wire::appendLogLine(receivedRecord_, reply, names);
    if (allgemein().TraceFileNumber > 0)
        bufferTraceRecord(QByteArrayView(receivedRecord_));
    trafficLog_.appendLine(QLatin1StringView(receivedRecord_));
}

void DeviceLink::logReplyAsText(const QByteArray& reply) {
    receivedLine_.resize(0);
    wire::appendReplyPrefix(receivedLine_, replyElapsedText_, reply);
    wire::appendLogLine(receivedLine_, reply, allgemein().ControlCharNames);
    if (allgemein().TraceFileNumber > 0)
        bufferTraceRecord(QStringView(receivedLine_));
    trafficLog_.appendLine(receivedLine_);
}
