#include "windows/main/WindowRecord.h"

#include "engine/link/DeviceLink.h"
#include "engine/params/ParameterRecord.h"
#include "engine/platform/MSComm.h"
#include "engine/platform/PortMap.h"
#include "engine/record/RecordSettings.h"
#include "engine/record/RowKeeper.h"
#include "engine/record/SendRow.h"
#include "windows/controls/Messages.h"

#include <QCoreApplication>

WindowRecord::WindowRecord(DeviceLink& link, QObject* parent)
    : QObject(parent), link_(link), watch_(std::make_shared<record::ServerCallWatch>()) {
    const std::shared_ptr<record::Courier> courier = thread_.courier();
    keeper_ = std::make_shared<record::RowKeeper>(
        recordsettings::location(),
        record::RowKeeper::Reports{[this, courier](const QString& message) {
                                       courier->send(this, [this, message] { tell(message); });
                                   },
                                   [this, courier](bool waiting) {
                                       courier->send(this,
                                                     [this, waiting] { retryAnswered(waiting); });
                                   }},
        watch_);
    connect(&link_, &DeviceLink::frameSent, this, &WindowRecord::frameSent);
    windowsends::lend(*this);
    connect(&link_, &DeviceLink::exchangeEnded, this, &WindowRecord::exchangeEnded);
    connect(&link_, &DeviceLink::portClosed, this, &WindowRecord::handsetGone);
    connect(&link_, &DeviceLink::lineLost, this, &WindowRecord::handsetGone);
    // A child, so the windows' tests find it by name.
    retry_.setParent(this);
    retry_.setObjectName(QStringLiteral("recordRetry"));
    retry_.setInterval(kRetryInterval);
    connect(&retry_, &QTimer::timeout, this, &WindowRecord::retry);
    watching_.callOnTimeout(
        this, [this] { watch_->cutIfLongerThan(record::ServerCallWatch::kCallLimit); });
    watching_.start(std::chrono::seconds(1));
}

WindowRecord::~WindowRecord() {
    windowsends::takeBack(*this);
    finish();
}

void WindowRecord::expect(std::optional<operations::SendIntent> intent) {
    expected_ = std::move(intent);
}

// Only the first frame of a send is its own: the read-back's request and
// what the trace window sends are none.
void WindowRecord::frameSent(const QByteArray& frame) {
    if (!expected_)
        return;
    const operations::SendIntent intent = *std::exchange(expected_, std::nullopt);
    // A set still waiting for its read-back stands as acknowledged.
    if (run_)
        complete(run_->overtaken(clock_.elapsed()));
    const PortSeen& port = portSeen();
    run_.emplace(record::kWindowProgram, intent, frame,
                 record::SendPlace{port.index + 1, port.device, port.adapterSerial}, lastIdentity_);
    clock_.start();
    keep(run_->begun());
    if (const std::optional<record::Row> sent = run_->sent(0))
        complete(*sent);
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
    if (!run_)
        return;
    if (const std::optional<record::Row> completion = run_->ended(ended, clock_.elapsed()))
        complete(*completion);
}

void WindowRecord::complete(const record::Row& completion) {
    run_.reset();
    keep(completion);
}

// Another handset may be on the port next: rows name only what was read
// from the one there.
void WindowRecord::handsetGone() {
    lastIdentity_.clear();
    portSeen_.reset();
}

// The adapter's serial number is read from the system's device tree: once
// per port, not once per row.
const WindowRecord::PortSeen& WindowRecord::portSeen() {
    const int index = link_.settings().PortIndex;
    const QString device = link_.deviceName();
    if (!portSeen_ || portSeen_->index != index || portSeen_->device != device)
        portSeen_ = PortSeen{index, device, portmap::adapterSerialNumber(device)};
    return *portSeen_;
}

void WindowRecord::keep(const record::Row& row) {
    keeper_->handedOver();
    thread_.post([keeper = keeper_, row] { keeper->keep(row); });
}

// A record that takes long to fail (a server's connection time-out) must
// not collect retries behind it.
void WindowRecord::retry() {
    if (std::exchange(retryQueued_, true))
        return;
    thread_.post([keeper = keeper_] { keeper->retry(); });
}

void WindowRecord::retryAnswered(bool stillWaiting) {
    retryQueued_ = false;
    if (!stillWaiting)
        retry_.stop();
    else if (!retry_.isActive())
        retry_.start();
}

void WindowRecord::whereGivenToAnotherHandset(
    const QString& identity, QObject* receiver,
    std::function<void(std::optional<record::Row>)> done) {
    const QString onPort = lastIdentity_;
    if (identity == onPort) {
        QMetaObject::invokeMethod(
            receiver, [done] { done(std::nullopt); }, Qt::QueuedConnection);
        return;
    }
    thread_.post([keeper = keeper_, identity] { return keeper->whereGiven(identity); }, receiver,
                 [onPort, done](std::optional<record::Row> given) {
                     // The handset it went to, still answering with its
                     // identity from before (the write did not take): the
                     // same handset, not another.
                     if (given && !onPort.isEmpty() && given->identityBefore == onPort)
                         given.reset();
                     done(std::move(given));
                 });
}

void WindowRecord::stop() {
    if (run_)
        complete(run_->stopped(clock_.elapsed()));
    finish();
}

void WindowRecord::finish() {
    if (std::exchange(finished_, true))
        return;
    if (run_)
        complete(run_->givenUp(exchange::Outcome::Cancelled, clock_.elapsed()));
    retry_.stop();
    watching_.stop();
    keeper_->leaveServer();
    watch_->cut();
    thread_.post([keeper = keeper_] { keeper->close(); });
    // A thread still connecting to a server when the time is up is left to
    // the end of the process; what it had not written to the file is told.
    if (thread_.finish(record::RecordThread::kEndDeadline))
        QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    if (const int lost = keeper_->rowsNotKept(); lost > 0)
        tell(QStringLiteral("%1 Zeilen wurden nicht ins Produktionsprotokoll geschrieben.")
                 .arg(lost));
}

void WindowRecord::tell(const QString& message) {
    messages::show(message, QStringLiteral("Produktionsprotokoll"));
}
