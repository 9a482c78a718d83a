#include "app/WindowRecord.h"

#include "app/RecordSettings.h"
#include "link/DeviceLink.h"
#include "link/ServiceCommands.h"
#include "link/Wire.h"
#include "params/ParameterRecord.h"
#include "platform/Messages.h"
#include "platform/PortMap.h"

namespace {

QByteArray framed(const QByteArray& payload) {
    return QByteArray(1, wire::STX) + payload + wire::ETX;
}

// What a frame does to the handset, named as krn-pp names it; nothing for a
// frame that changes nothing there (the identity request, the trace switch,
// the trace window's free command lines).
std::optional<QString> commandOf(const QByteArray& frame) {
    if (frame.startsWith(framed("P:").chopped(1)))
        return QStringLiteral("write");
    if (frame.startsWith(framed("L:").chopped(1)))
        return QStringLiteral("list");
    if (frame.contains("AT ^ SOAC"))
        return QStringLiteral("service register *");
    if (frame == service::calibrationRequest())
        return QStringLiteral("service calibrate");
    for (const auto& [payload, command] :
         {std::pair{"S", "service rest"}, std::pair{"B0", "service areas on"},
          std::pair{"B1", "service areas off"}, std::pair{"V1", "service power on"},
          std::pair{"V0", "service power off"}}) {
        if (frame == framed(payload))
            return QString::fromLatin1(command);
    }
    return std::nullopt;
}

// As krn-pp's exit status would say it.
int statusOf(exchange::Outcome outcome) {
    switch (outcome) {
    case exchange::Outcome::Acknowledged:
        return 0;
    case exchange::Outcome::Refused:
        return 3;
    case exchange::Outcome::PortError:
        return 5;
    case exchange::Outcome::Unreadable:
        return 7;
    case exchange::Outcome::NoReply:
    case exchange::Outcome::Superseded:
    case exchange::Outcome::Cancelled:
        break;
    }
    return 4;
}

// The registration as told is masked already; the record keeps not even the
// PIN's length.
QByteArray withoutPin(const QByteArray& frame) {
    constexpr QByteArrayView kPrefix("AT ^ SOAC");
    const qsizetype pin = frame.indexOf(kPrefix) + kPrefix.size();
    const qsizetype end = frame.lastIndexOf(",1");
    if (pin < kPrefix.size() || end < pin)
        return frame;
    QByteArray kept = frame;
    kept.replace(pin, end - pin, "*");
    return kept;
}

// The identity a parameter record carries, between "P:" and the first ",".
QString identityIn(const QByteArray& frame) {
    return QString::fromLatin1(frame.mid(3, frame.indexOf(',') - 3));
}

} // namespace

WindowRecord::WindowRecord(DeviceLink& link, QObject* parent) : QObject(parent), link_(link) {
    connect(&link_, &DeviceLink::frameSent, this, &WindowRecord::frameSent);
    connect(&link_, &DeviceLink::exchangeEnded, this, &WindowRecord::exchangeEnded);
    // A child, so the windows' tests find it by name.
    retry_.setParent(this);
    retry_.setObjectName(QStringLiteral("recordRetry"));
    retry_.setInterval(kRetryInterval);
    connect(&retry_, &QTimer::timeout, this, [this] { toServer(std::nullopt); });
}

void WindowRecord::frameSent(const QByteArray& frame) {
    const std::optional<QString> command = commandOf(frame);
    if (!command)
        return;
    record::Row row = record::startRow(QStringLiteral("krn_pp"), *command);
    row.port = link_.LinkSettings.PortIndex + 1;
    row.device = link_.MSComm1().deviceName();
    row.adapterSerial = portmap::adapterSerialNumber(row.device);
    row.identityBefore = lastIdentity_;
    row.identityAfter = frame.startsWith("\x02P:") ? identityIn(frame) : lastIdentity_;
    row.recordSent = wire::logLine(withoutPin(frame), wire::controlCharNames());
    if (frame.contains("AT ^ SOAC")) {
        // No reply timer: the registration is kept as sent.
        row.outcome = QStringLiteral("Sent");
        return keep(row);
    }
    sent_ = row;
    clock_.start();
}

void WindowRecord::exchangeEnded(const exchange::Ended& ended) {
    // Only an identity that passes the strict check goes into the record:
    // the windows accept any reply with "KRN" in front.
    if (ended.kind == exchange::Kind::Identity &&
        ended.outcome == exchange::Outcome::Acknowledged) {
        const auto checked = params::checkIdentityReply(ended.reply);
        if (const auto* reply = std::get_if<params::CheckedReply>(&checked))
            lastIdentity_ = reply->identity.identity;
    }
    if (!sent_ || ended.kind == exchange::Kind::Identity)
        return;
    record::Row row = *std::exchange(sent_, std::nullopt);
    row.outcome = QLatin1String(exchange::outcomeName(ended.outcome));
    row.status = statusOf(ended.outcome);
    row.durationMs = clock_.elapsed();
    keep(row);
}

std::optional<record::Row> WindowRecord::givenToAnotherHandset(const QString& identity) {
    if (identity == lastIdentity_ || !open())
        return std::nullopt;
    if (server_)
        openServer();
    const record::ProductionRecord& asked = serverRecord_ ? *serverRecord_ : *record_;
    const record::GivenIdentity given = asked.whereGiven(identity);
    if (!given.problem.isEmpty())
        tellOnce(given.problem);
    // The handset it went to, still answering with its identity from before
    // (the write did not take): the same handset, not another.
    if (given.run && !lastIdentity_.isEmpty() && given.run->identityBefore == lastIdentity_)
        return std::nullopt;
    return given.run;
}

void WindowRecord::keep(record::Row row) {
    if (!open())
        return;
    if (const QString problem = record_->add(row); !problem.isEmpty())
        return tellOnce(problem);
    if (server_)
        toServer(row);
}

// The settings are read once: a changed location counts from the next start.
bool WindowRecord::open() {
    if (record_)
        return true;
    const record::ParsedLocation configured = record::parseLocation(recordsettings::location());
    if (!configured.location) {
        tellOnce(configured.refusal);
        return false;
    }
    const bool onServer = configured.location->kind == record::Location::Kind::Server;
    record::OpenedRecord opened = record::ProductionRecord::open(
        onServer ? record::ProductionRecord::defaultPath() : configured.location->path);
    if (!opened.record) {
        tellOnce(opened.refusal);
        return false;
    }
    record_ = std::move(opened.record);
    if (onServer)
        server_ = configured.location;
    return true;
}

void WindowRecord::toServer(const std::optional<record::Row>& row) {
    if (!openServer())
        return;
    if (row && !serverBehind_) {
        if (const QString problem = serverRecord_->add(*row); !problem.isEmpty())
            serverLost(problem);
        return;
    }
    const record::CopiedRows copied = record_->copyMissingTo(*serverRecord_);
    if (!copied.problem.isEmpty())
        return serverLost(copied.problem);
    serverBehind_ = false;
    serverTold_ = false;
    retry_.stop();
}

// A connection that broke stays broken: each try after a failure connects
// afresh.
bool WindowRecord::openServer() {
    if (serverRecord_)
        return true;
    record::OpenedRecord opened = record::ProductionRecord::open(*server_);
    if (!opened.record) {
        serverLost(opened.refusal);
        return false;
    }
    serverRecord_ = std::move(opened.record);
    return true;
}

// Said once until the server has caught up again, not with every row.
void WindowRecord::serverLost(const QString& problem) {
    serverRecord_.reset();
    serverBehind_ = true;
    retry_.start();
    if (std::exchange(serverTold_, true))
        return;
    messages::show(problem + QStringLiteral("\rDie Zeilen bleiben in \"%1\" und kommen zum "
                                            "Server, sobald er wieder erreichbar ist.")
                                 .arg(record_->path()),
                   QStringLiteral("Produktionsprotokoll"));
}

void WindowRecord::tellOnce(const QString& problem) {
    if (std::exchange(told_, true))
        return;
    messages::show(problem +
                       QStringLiteral("\rDie Sendungen an das Gerät werden nicht protokolliert."),
                   QStringLiteral("Produktionsprotokoll"));
}
