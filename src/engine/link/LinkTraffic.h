#pragma once

#include "engine/link/TrafficLog.h"
#include "engine/link/TrafficObserver.h"
#include "engine/platform/RuntimeError.h"

#include <QObject>
#include <QStringEncoder>
#include <QStringList>
#include <QTimer>

#include <optional>

// What the traffic box and the trace file show of one link: a line per frame
// sent and per reply logged, a reply with the time since the last frame.
// Received lines reach the trace file together a moment later, a frame sent
// at once behind them. The window tool's link tells it what happens
// (TrafficObserver); the trace window reads its log and gives it the trace
// file.
class LinkTraffic : public QObject, public TrafficObserver {
    Q_OBJECT

public:
    explicit LinkTraffic(QObject* parent = nullptr);
    // What waits for the trace file is written.
    ~LinkTraffic() override;

    TrafficLog& log() { return log_; }
    // The names the lines give the control characters 0 to 32.
    void setControlCharNames(const QStringList& names);
    // The open text file (see TextFiles) the trace goes to; 0 for none. What
    // waited for the earlier one is written to it first.
    void setTraceFile(int fileNumber);
    int traceFile() const { return traceFile_; }
    // The trace window's "Ein": while it is selected, a command's line goes
    // to the trace file too.
    void setTraceOptionSelected(bool selected) { traceOptionSelected_ = selected; }
    // The elapsed times of received lines count from now (the trace window
    // starts them afresh).
    void restartElapsedTimes();
    // When the last frame went out, in seconds since midnight.
    float sentAt() const { return sentAt_; }
    // The AT commands logged since the count began; receiveCleared begins it
    // again.
    int atCommandCount() const { return atCommandCount_; }
    // Writes the received lines still waiting for the trace file.
    void flushTraceRecords();

    void sending(Sent kind, const QByteArray& frame) override;
    void arrivalBegins() override;
    void arrivalEnds() override { arrivedAt_.reset(); }
    void replyLogged(const QByteArray& reply) override;
    void receiveCleared() override { atCommandCount_ = 0; }

Q_SIGNALS:
    // The trace file could not be written; told after the line that met it.
    void traceFileFailed(const RuntimeError& error);

private:
    void logSentLine(const QString& line, bool toTraceFile);
    void writeTraceRecord(const QString& record);
    void bufferTraceRecord(QByteArrayView line);
    void bufferTraceRecord(QStringView line);
    void endTraceRecord();
    void updateElapsedText();
    void logReplyInLatin1(const QByteArray& reply);
    void logReplyAsText(const QByteArray& reply);
    void traceFileMet(const RuntimeError& error);

    TrafficLog log_;
    QStringList names_;
    // The names in Latin-1, when all have that form.
    std::optional<QByteArrayList> namesLatin1_;
    int traceFile_ = 0;
    bool traceOptionSelected_ = false;
    float sentAt_ = 0.0f;
    int atCommandCount_ = 0;
    // While the lines of one arrival are taken in: when they came.
    std::optional<float> arrivedAt_;
    // The time elapsed since sentAt_, as written in front of a received
    // line; lines with the same hundredths reuse its text.
    QString elapsedText_;
    std::optional<QByteArray> elapsedLatin1_;
    double elapsedShown_ = 0;
    // Built anew for every line received, in place: its room stays. Lines
    // are built in Latin-1, as text only where a name or the decimal point
    // has no Latin-1 form.
    QByteArray receivedRecord_;
    QString receivedLine_;
    // Records of received lines on their way to the trace file.
    QByteArray traceRecords_;
    QTimer traceFlush_;
    QStringEncoder latin1_{QStringEncoder::Latin1};
};
