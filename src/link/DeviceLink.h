#pragma once

#include "link/LinkFeedback.h"
#include "link/TrafficLog.h"
#include "platform/MSComm.h"

#include <QObject>
#include <QTimer>

#include <chrono>
#include <optional>

// The link to the handset: the one serial port, the reply timer and the
// routines that open the port, send frames and take replies apart. The main
// window owns it for the lifetime of the application, the command line for
// one exchange; they talk to it through the shared state (TxText,
// SendStatusText, RxBuffer ...) and hear back through its signals and the
// feedback they hand it.
class DeviceLink : public QObject {
    Q_OBJECT

public:
    // How the handset answered a frame sent with a reply timer.
    enum class ReplyOutcome { Acknowledged, Refused, TimedOut };
    Q_ENUM(ReplyOutcome)

    explicit DeviceLink(LinkFeedback& feedback, QObject* parent = nullptr);

    MSComm& MSComm1() { return port_; }
    QTimer& RxTimer() { return rxTimer_; }
    TrafficLog& trafficLog() { return trafficLog_; }

    // Configures the port from LinkSettings and opens it; reports failures
    // in a message box and returns. True when the port is open.
    bool InitCOM();
    // The message box for a port that could not be set up or opened.
    void reportPortFailure(const RuntimeError& error);

    // Frame TxText, log it, write it and start the 3 s reply timer. True
    // when the frame was handed to the port without an error.
    bool Senden();
    // The parameter window's send: no traffic line, 2 s reply timer. True when
    // the record was handed to the port without an error.
    bool SendenParameter();
    // The base-station list record: TxText goes out exactly as it stands (no
    // framing, no traffic line, SendTime unchanged); the reply timer runs 2 s
    // from the moment the record has left at the port's baud rate. True when
    // the record was handed to the port without an error.
    bool SendenListe();
    // Numbered traffic line, no reply timer: replies to AT commands are only
    // logged. True when the frame was handed to the port without an error.
    bool SendenAT();
    // Requests the identity ("P?") and waits for the reply or the reply
    // timer, keeping the windows alive meanwhile. Does nothing while another
    // wait is on.
    void EmpfangP();
    // The calibration exchange: SOH "(LA)" ETX, then waits like EmpfangP. The
    // reply when it came (also left in RxBuffer); nothing after a time-out, a
    // port failure, or while another wait is on.
    std::optional<QByteArray> requestCalibration();

    // The PIN of the last registration: shown masked in the traffic box and
    // the trace file, in the command and in the handset's echo of it.
    void setRegistrationPin(const QByteArray& pin) { registrationPin_ = pin; }

    // The trace window's "Ein" option: while it is selected, frames sent by
    // Senden also go to the trace log file.
    void setTraceOptionSelected(bool selected) { traceOptionSelected_ = selected; }

Q_SIGNALS:
    // The main window's status line.
    void statusChanged(const QString& text);
    // The base-station window's status line (replies to a list record).
    void listStatusChanged(const QString& text);
    // The parameter window's status line: how the handset answered a record
    // sent from there, or that it did not answer.
    void parameterStatusChanged(const QString& text);
    // EmpfangP accepted a reply: RxBuffer holds it, DeviceOption is set.
    void identityAccepted();
    // The reply to a frame sent with a reply timer has been evaluated, or
    // the timer ran out.
    void replyEvaluated(DeviceLink::ReplyOutcome outcome);
    // A reply taken as a text line (the radio module's dialogue, trace
    // lines), a registration PIN in it masked.
    void lineReceived(const QByteArray& line);

private:
    enum class AfterError { GoOn, Stop };
    enum class TrafficLine { Written, Skipped };
    enum class ReplyFor { MainWindow, ParameterWindow, StationWindow };

    AfterError handleSendError(const RuntimeError& error);
    bool openPortForSending();
    // True when the frame was handed to the port without an error.
    bool sendWithReplyTimer(TrafficLine trafficLine, std::chrono::milliseconds replyTimeout);
    void frameTxText();
    void writeTraceRecord(const QString& record);
    void bufferTraceRecord(const QString& record);
    void flushTraceRecords();
    void OnComm();
    void evaluateReply(const QByteArray& reply);
    void logReply(const QByteArray& reply);
    void RxTimer_Timer();
    bool pollForReply(const QByteArray& request);
    void waitForReply();
    void checkIdentityReply();

    LinkFeedback& feedback_;
    MSComm port_;
    QTimer rxTimer_;
    TrafficLog trafficLog_;
    bool traceOptionSelected_ = false;
    ReplyFor replyAwaitedBy_ = ReplyFor::MainWindow;
    QByteArray registrationPin_;
    // RxBuffer as the last cutting left it: free of terminators, so new
    // characters without one need no search through the whole buffer.
    QByteArray cutRemainder_;
};
