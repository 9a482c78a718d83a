/*
 * Drives the device's serial port. It opens the port with the shared link settings, frames and
 * writes the command held in allgemein().TxText, and turns what comes back into status signals.
 * Senden, SendenParameter and SendenListe start a reply timer and return at once. OnComm then cuts
 * complete replies out of RxBuffer and hands them to evaluateReply, or RxTimer_Timer reports a
 * time-out. SendenAT writes without starting a timer. pollForReply instead blocks in a local event
 * loop until the buffer ends with ETX or the timer runs out. Exchange state is shared through
 * Allgemein, and replyAwaitedBy_ decides which window hears of the next reply or time-out.
 */
#include "link/DeviceLink.h"

#include "link/LinkTexts.h"
#include "link/PortFailure.h"
#include "link/ServiceCommands.h"
#include "platform/Clock.h"
#include "platform/Numeric.h"
#include "platform/TextFiles.h"
#include "shared/Allgemein.h"

#include <QCoreApplication>

#include <chrono>

using namespace std::chrono_literals;

namespace {

// Senden waits 3 s for a reply. SendenParameter and pollForReply wait 2 s, and SendenListe waits 2
// s plus the list's transmit time.
constexpr auto kSendReplyTimeout = 3000ms;
constexpr auto kShortReplyTimeout = 2000ms;
// checkIdentityReply needs at least this many bytes before it looks at bytes 1–3 and byte 6.
constexpr qsizetype kShortestIdentityReply = 10;

// Steps run in order and stop at the first failure, which is returned; later steps are not tried.
// PortIndex is zero-based, so index 0 opens port 1. A table entry of 9600 gives the settings
// "9600,N,8,1".
ErrorResult configureAndOpen(MSComm& port) {
    const LinkSettingsType& settings = allgemein().LinkSettings;
    if (ErrorResult failure = port.setCommPort(settings.PortIndex + 1))
        return failure;
    const QStringList& baudRates = allgemein().BaudRateTable;
    // The index is checked before at(), and an index outside the table becomes a subscript error
    // instead.
    if (settings.BaudIndex < 0 || settings.BaudIndex >= baudRates.size())
        return RuntimeError{errors::kSubscriptOutOfRange,
                            QStringLiteral("Index außerhalb des gültigen Bereichs")};
    if (ErrorResult failure =
            port.setSettings(baudRates.at(settings.BaudIndex) + QStringLiteral(",N,8,1")))
        return failure;
    if (ErrorResult failure = port.setHandshaking(0))
        return failure;
    return port.setPortOpen(true);
}

// A framing character given as decimal text; empty means none.
std::optional<quint8> framingCharacter(const QString& code, ErrorResult& failure) {
    // An empty code leaves failure untouched, and the character is simply left off the frame.
    if (code.isEmpty())
        return std::nullopt;
    const double value = numeric::value(code);
    // Text that is not numeric, or lies outside 0..255, sets failure. For example, "300" fails and
    // "2" gives 2.
    if (!numeric::isNumeric(code) || value < 0 || value > 255) {
        failure =
            RuntimeError{errors::kInvalidProcedureCall,
                         QStringLiteral("Ungültiger Prozeduraufruf oder ungültiges Argument")};
        return std::nullopt;
    }
    return quint8(value);
}

} // namespace

DeviceLink::DeviceLink(LinkFeedback& feedback, QObject* parent)
    : QObject(parent), feedback_(feedback) {
    // The timer is single-shot, so each send arms it once. The reply or a stop() ends it.
    rxTimer_.setSingleShot(true);
    rxTimer_.setTimerType(Qt::PreciseTimer);
    connect(&rxTimer_, &QTimer::timeout, this, &DeviceLink::RxTimer_Timer);
    connect(&port_, &MSComm::OnComm, this, &DeviceLink::OnComm);
}

bool DeviceLink::InitCOM() {
    // On failure the message is shown here, and callers only see false.
    if (ErrorResult failure = configureAndOpen(port_)) {
        reportPortFailure(*failure);
        return false;
    }
    return true;
}

void DeviceLink::reportPortFailure(const RuntimeError& error) {
    const PortFailureMessage message = portFailureMessage(error);
    feedback_.show(message.text, message.title);
}

DeviceLink::AfterError DeviceLink::handleSendError(const RuntimeError& error) {
    // The number is stored before anything else, so every send that goes on still returns false
    // through its final LinkErrorNumber == 0 check.
    allgemein().LinkErrorNumber = error.number;
    switch (error.number) {
    // This is the only error that ends a send. Every other case returns GoOn.
    case errors::kHardwareNotAvailable:
        feedback_.show(QStringLiteral("Schnittstelle nicht verfügbar !"),
                       linktexts::transferTitle());
        return AfterError::Stop;
    case errors::kPortAlreadyOpen:
        return AfterError::GoOn;
    case errors::kPortNotOpen:
        feedback_.show(QStringLiteral("Fehler: Keine Verbindung zur Matrix"),
                       linktexts::transferTitle());
        return AfterError::GoOn;
    default:
        feedback_.show(QStringLiteral("Fehler-Nr.: %1").arg(error.number),
                       linktexts::transferTitle());
        return AfterError::GoOn;
    }
}

// Steps every send begins with; false when the send must end here.
bool DeviceLink::openPortForSending() {
    Allgemein& g = allgemein();
    // These are cleared for each exchange, so an error or time-out from the previous one is not
    // counted against this one.
    g.ReplyTimedOut = false;
    g.LinkErrorNumber = 0;
    if (!port_.PortOpen()) {
        if (ErrorResult failure = port_.setPortOpen(true)) {
            // Only a closed port is opened here, so "already open" means
            // another program holds the device: it is not available.
            if (failure->number == errors::kPortAlreadyOpen)
                failure->number = errors::kHardwareNotAvailable;
            if (handleSendError(*failure) == AfterError::Stop)
                return false;
        }
    }
    // handleSendError lets a not-open port go on, but the send itself cannot, so it ends here.
    if (g.LinkErrorNumber == errors::kPortNotOpen) {
        feedback_.show(QStringLiteral("Fehler: Keine Verbindung zum Gerät"),
                       linktexts::transferTitle());
        return false;
    }
    return true;
}

void DeviceLink::frameTxText() {
    Allgemein& g = allgemein();
    // A framed command goes out as it is, whatever the framing characters say.
    if (g.TxText.endsWith(wire::ETX))
        return;
    ErrorResult failure;
    const std::optional<quint8> start = framingCharacter(g.LinkSettings.StartChar, failure);
    const std::optional<quint8> end = framingCharacter(g.LinkSettings.EndChar, failure);
    // Both codes are parsed before the check. A bad one is shown and recorded, TxText goes out
    // unframed, and the send returns false.
    if (failure) {
        handleSendError(*failure);
        return;
    }
    g.TxText = wire::framed(g.TxText, start, end);
}

void DeviceLink::writeTraceRecord(const QString& record) {
    if (ErrorResult failure = textfiles::print(allgemein().TraceFileNumber, record.toLatin1()))
        handleSendError(*failure);
}

// The lines of one arrival go to the file's buffer and are written out
// together when it has been taken apart.
void DeviceLink::bufferTraceRecord(const QString& record) {
    if (ErrorResult failure =
            textfiles::printBuffered(allgemein().TraceFileNumber, record.toLatin1()))
        handleSendError(*failure);
}

void DeviceLink::flushTraceRecords() {
    const int file = allgemein().TraceFileNumber;
    // A number of zero or less means no trace file is open, and OnComm calls this after every
    // arrival.
    if (file <= 0)
        return;
    if (ErrorResult failure = textfiles::flush(file))
        handleSendError(*failure);
}

bool DeviceLink::Senden() {
    replyAwaitedBy_ = ReplyFor::MainWindow;
    // Senden writes its traffic line and waits 3 s. SendenParameter skips the traffic line and
    // waits 2 s.
    return sendWithReplyTimer(TrafficLine::Written, kSendReplyTimeout);
}

bool DeviceLink::SendenParameter() {
    replyAwaitedBy_ = ReplyFor::ParameterWindow;
    return sendWithReplyTimer(TrafficLine::Skipped, kShortReplyTimeout);
}

bool DeviceLink::sendWithReplyTimer(TrafficLine trafficLine,
                                    std::chrono::milliseconds replyTimeout) {
    Allgemein& g = allgemein();
    if (!openPortForSending())
        return false;
    frameTxText();
    g.RxBuffer.clear();
    g.ReplyText.clear();
    if (trafficLine == TrafficLine::Written) {
        const QString line = wire::logLine(g.TxText, g.ControlCharNames);
        // The trace file gets the line only when the option is selected and a file is open. The
        // traffic log always gets it.
        if (traceOptionSelected_ && g.TraceFileNumber > 0)
            writeTraceRecord(u'\n' + line + u'\n');
        trafficLog_.appendLine(line);
    }
    if (ErrorResult failure = port_.Output(g.TxText)) {
        if (handleSendError(*failure) == AfterError::Stop)
            return false;
    }
    rxTimer_.start(replyTimeout);
    // The time is stamped after the write, so logReply measures elapsed time from the moment the
    // command went out.
    g.SendTime = daytime::secondsSinceMidnight();
    return g.LinkErrorNumber == 0;
}

// The list is written as it is, with no framing and no traffic line, and its reply goes to the
// station window.
bool DeviceLink::SendenListe() {
    replyAwaitedBy_ = ReplyFor::StationWindow;
    Allgemein& g = allgemein();
    if (!openPortForSending())
        return false;
    g.LinkErrorNumber = 0;
    g.RxBuffer.clear();
    g.ReplyText.clear();
    if (ErrorResult failure = port_.Output(g.TxText)) {
        if (handleSendError(*failure) == AfterError::Stop)
            return false;
    }
    // A long list is still on its way for a good while after the write
    // returned: the handset's reply time counts from its last byte.
    const int baudRate = port_.Settings().section(u',', 0, 0).toInt();
    rxTimer_.start(kShortReplyTimeout + wire::transmitTime(g.TxText.size(), baudRate));
    return g.LinkErrorNumber == 0;
}

// No reply timer is started here, so an AT command never times out. Its log line is numbered and
// masks the registration PIN. It is traced whenever a file is open, whatever traceOptionSelected_
// says.
bool DeviceLink::SendenAT() {
    Allgemein& g = allgemein();
    replyAwaitedBy_ = ReplyFor::MainWindow;
    if (!openPortForSending())
        return false;
    frameTxText();
    ++g.AtCommandCount;
    const QString line =
        wire::atCommandPrefix(g.AtCommandCount) +
        wire::logLine(service::maskedRegistration(g.TxText, registrationPin_), g.ControlCharNames);
    if (g.TraceFileNumber > 0)
        writeTraceRecord(u'\n' + line + u'\n');
    trafficLog_.appendLine(line);
    g.LinkErrorNumber = 0;
    g.RxBuffer.clear();
    g.ReplyText.clear();
    if (ErrorResult failure = port_.Output(g.TxText)) {
        if (handleSendError(*failure) == AfterError::Stop)
            return false;
    }
    g.SendTime = daytime::secondsSinceMidnight();
    return g.LinkErrorNumber == 0;
}

void DeviceLink::OnComm() {
    if (port_.CommEvent() != MSComm::kEventReceive)
        return;
    Allgemein& g = allgemein();
    const QByteArray arrived = port_.Input();
    // cutRemainder_ is the buffer as the last cutting left it. While RxBuffer still shares its
    // data with it, or is empty, it holds no terminator. Only new bytes holding CR or ETX then
    // call for cutting. With a remainder "AB", an arrival "C" skips cutting and "C\r" does not.
    const bool knownFreeOfTerminators =
        g.RxBuffer.isSharedWith(cutRemainder_) || g.RxBuffer.isEmpty();
    // Drop the reference first, so appending does not copy the buffer.
    cutRemainder_.clear();
    g.RxBuffer.append(arrived);
    const bool mayHoldReply =
        !knownFreeOfTerminators || arrived.contains(wire::CR) || arrived.contains(wire::ETX);
    if (mayHoldReply) {
        // One arrival may complete several replies, and each is evaluated in turn. Only a reply
        // ended by ETX stops the timer here.
        while (std::optional<wire::ReplyCut> cut = wire::cutReply(g.RxBuffer)) {
            if (cut->foundByEtx) {
                rxTimer_.stop();
                Q_EMIT statusChanged(g.SendStatusText);
            }
            g.ReplyText = cut->reply;
            evaluateReply(g.ReplyText);
        }
    }
    // This shares the data with RxBuffer without copying it, which is what the sharing test above
    // relies on at the next arrival.
    cutRemainder_ = g.RxBuffer;
    // The lines that logReply buffered during this arrival are written out together.
    flushTraceRecords();
}

void DeviceLink::evaluateReply(const QByteArray& reply) {
    const Allgemein& g = allgemein();
    const wire::ReplyKind kind = wire::classifyReply(reply, g.TraceOn);
    // Log lines are recorded only, and the reply timer keeps running for the actual answer.
    if (kind == wire::ReplyKind::LogLine) {
        logReply(reply);
        return;
    }
    if (kind == wire::ReplyKind::DroppedStxReply)
        return;
    // Every other kind ends the exchange. AckOk reports the send's status text, and any other kind
    // reports the transfer as failed.
    rxTimer_.stop();
    const QString result =
        kind == wire::ReplyKind::AckOk ? g.SendStatusText : linktexts::transferFailed();
    // A list record's result goes to the station window, and anything else goes to the main
    // status. The parameter window also hears of it when it sent the command.
    if (wire::isListRecord(g.TxText))
        Q_EMIT listStatusChanged(result);
    else
        Q_EMIT statusChanged(result);
    if (replyAwaitedBy_ == ReplyFor::ParameterWindow)
        Q_EMIT parameterStatusChanged(result);
    Q_EMIT replyEvaluated(kind == wire::ReplyKind::AckOk ? ReplyOutcome::Acknowledged
                                                         : ReplyOutcome::Refused);
}

void DeviceLink::logReply(const QByteArray& reply) {
    Allgemein& g = allgemein();
    // The elapsed time counts from the SendTime of the last send.
    const float elapsed = wire::secondsSince(g.SendTime, daytime::secondsSinceMidnight());
    g.ReplyElapsedText = wire::elapsedText(elapsed);
    const QByteArray shown = service::maskedRegistration(reply, registrationPin_);
    const QString line =
        wire::replyPrefix(g.ReplyElapsedText, reply) + wire::logLine(shown, g.ControlCharNames);
    if (g.TraceFileNumber > 0)
        bufferTraceRecord(line + u'\n');
    trafficLog_.appendLine(line);
    // Listeners get the masked reply, the same form the logs hold.
    Q_EMIT lineReceived(shown);
}

void DeviceLink::RxTimer_Timer() {
    rxTimer_.stop();
    // Setting this flag is what ends waitForReply's loop during a poll.
    allgemein().ReplyTimedOut = true;
    const QString timeOut = linktexts::timeOut();
    // The record went out, but the parameter window must not go on saying
    // it was sent as if nothing were wrong.
    if (replyAwaitedBy_ == ReplyFor::ParameterWindow)
        Q_EMIT parameterStatusChanged(timeOut);
    // Likewise the station window's "Liste gesendet".
    if (replyAwaitedBy_ == ReplyFor::StationWindow)
        Q_EMIT listStatusChanged(timeOut);
    feedback_.show(timeOut, linktexts::transferTitle());
    Q_EMIT replyEvaluated(ReplyOutcome::TimedOut);
}

// A second click while a reply is awaited leaves the first exchange alone:
// its request, its reply timer and its buffer.
void DeviceLink::EmpfangP() {
    // The window that started the first exchange is still waiting on it.
    if (feedback_.waitInProgress())
        return;
    allgemein().TxText = QByteArray() + wire::STX + "P?" + wire::ETX;
    if (pollForReply(allgemein().TxText))
        checkIdentityReply();
}

std::optional<QByteArray> DeviceLink::requestCalibration() {
    if (feedback_.waitInProgress())
        return std::nullopt;
    // A timer still running from an earlier send is stopped, so it cannot fire against this poll.
    rxTimer_.stop();
    if (!pollForReply(service::calibrationRequest()))
        return std::nullopt;
    // The buffer is returned raw, ending in ETX. A wait in progress, a failed open or write, or a
    // time-out gives nullopt.
    return allgemein().RxBuffer;
}

// Writes the request as it is and collects the reply in RxBuffer until it
// ends with ETX or the reply timer runs out; true when the reply is in.
bool DeviceLink::pollForReply(const QByteArray& request) {
    Allgemein& g = allgemein();
    replyAwaitedBy_ = ReplyFor::MainWindow;
    if (!openPortForSending())
        return false;
    // Opened first, so that what the device had queued is discarded too and
    // cannot stand in front of the reply.
    port_.setRThreshold(0);
    port_.discardInput();
    g.RxBuffer.clear();
    if (ErrorResult failure = port_.Output(request)) {
        handleSendError(*failure);
        port_.setRThreshold(1);
        return false;
    }
    rxTimer_.start(kShortReplyTimeout);
    waitForReply();
    rxTimer_.stop();
    port_.setRThreshold(1);
    // openPortForSending cleared the flag, so true means this poll's reply arrived before its own
    // 2 s timer ran out.
    return !g.ReplyTimedOut;
}

void DeviceLink::waitForReply() {
    Allgemein& g = allgemein();
    feedback_.waitStarted();
    // Events of any kind are handled while waiting, clicks included. That is why EmpfangP and
    // requestCalibration check waitInProgress first.
    while (!g.RxBuffer.endsWith(wire::ETX) && !g.ReplyTimedOut) {
        // Sleeps until something happens: arriving characters, the reply
        // timer or a user action.
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        g.RxBuffer.append(port_.Input());
    }
    feedback_.waitEnded();
}

void DeviceLink::checkIdentityReply() {
    Allgemein& g = allgemein();
    if (g.RxBuffer.size() < kShortestIdentityReply) {
        feedback_.beep();
        Q_EMIT statusChanged(linktexts::transferFailed());
        return;
    }
    // Without a "," after the identity the reply cannot be taken apart.
    if (g.RxBuffer.mid(1, 3) != "KRN" || g.RxBuffer.indexOf(',', 1) < 0) {
        feedback_.beep();
        Q_EMIT statusChanged(QStringLiteral("Keine gültige Seriennummer"));
        return;
    }
    // DeviceOption is byte 6 as a one-character string. For the buffer above, that is "B".
    g.DeviceOption = QString(QLatin1Char(g.RxBuffer.at(6)));
    Q_EMIT identityAccepted();
}
