#include "engine/station/StationRun.h"

#include "engine/platform/MSComm.h"
#include "engine/platform/PortMap.h"
#include "engine/record/Row.h"
#include "engine/shared/Allgemein.h"

namespace {

// "Port 3": a station's ports are known by their numbers.
QString placeOf(const session::Port& port) {
    return QStringLiteral("Port %1").arg(port.number);
}

} // namespace

StationRun::StationRun(const session::Invocation& invocation, session::Results& out,
                       session::Telling& telling, QObject* parent)
    : QObject(parent), invocation_(invocation), out_(out), telling_(telling),
      record_(invocation, telling) {
    connect(&record_, &StationRecord::recordAway, this, [this] {
        for (const auto& cradle : cradles_)
            cradle->recordAway();
    });
    connect(&record_, &StationRecord::recordBack, this, [this] {
        for (const auto& cradle : cradles_)
            cradle->recordBack();
    });
}

StationRun::StationRun(const session::Invocation& invocation, RunInput input, session::Results& out,
                       session::Telling& telling, QObject* parent)
    : StationRun(invocation, out, telling, parent) {
    input_ = std::move(input);
}

StationRun::~StationRun() {
    stop();
}

std::optional<station::Refusal> StationRun::start() {
    if (std::optional<station::Refusal> refused = prepare())
        return refused;
    startCradles();
    return std::nullopt;
}

std::optional<station::Refusal> StationRun::prepare() {
    if (!input_) {
        const auto read = readRunInput(invocation_);
        if (const auto* problem = std::get_if<InputProblem>(&read))
            return station::Refusal{problem->code, problem->message};
        input_ = std::get<RunInput>(read);
    }
    job_ = session::handsetJob(invocation_, *input_);
    if (!job_ || !std::holds_alternative<jobs::Write>(job_->what))
        return station::Refusal{ExitCode::WrongCall,
                                QStringLiteral("Eine Station schreibt nur Parameterdateien")};
    if (const QString refusal = record_.open(); !refusal.isEmpty())
        return station::Refusal{ExitCode::BadInputFile, refusal};
    // No handset is written whose result nobody would hear of.
    if (out_.failed())
        return station::Refusal{ExitCode::ResultNotWritten, out_.problem()};
    return std::nullopt;
}

void StationRun::startCradles() {
    const station::Identities identities =
        invocation_.numberedOption ? station::Identities::FromRecord : station::Identities::Kept;
    for (const session::Port& port : invocation_.ports) {
        const std::size_t index = cradles_.size();
        cradles_.push_back(std::make_unique<CradlePort>(port, identities));
        sessions_.emplace_back();
        rows_.emplace_back();
        CradlePort* cradle = cradles_.back().get();
        connect(cradle, &CradlePort::tileChanged, this,
                [this, port](const station::Tile& tile) { Q_EMIT tileChanged(port.number, tile); });
        connect(cradle, &CradlePort::handsetPlaced, this,
                [this, index](const QByteArray& reply) { placed(index, reply); });
        connect(cradle, &CradlePort::adapterMissing, this,
                [this](const QString& why) { telling_.say(why); });
        connect(cradle, &CradlePort::adapterBack, this, [this, port] {
            telling_.tell({placeOf(port), {}, QStringLiteral("Adapter angeschlossen")});
        });
        connect(cradle, &CradlePort::handsetWaits, this, [this, port](const QString& identity) {
            telling_.tell({placeOf(port), {}, identity + u' ' + station::kWaitingForRecord});
        });
        // Told from within the cradle's own step: a line that cannot be
        // written stops the station, which ends the cradle.
        connect(
            cradle, &CradlePort::notWritten, this,
            [this, port](const station::JobEnded& ended) {
                if (!stopped_)
                    told(port.number, ended);
            },
            Qt::QueuedConnection);
    }
    // The record may have failed already, bringing over what the default
    // file held.
    for (const auto& cradle : cradles_) {
        if (record_.away())
            cradle->recordAway();
        cradle->start();
    }
}

void StationRun::stop() {
    if (std::exchange(stopped_, true))
        return;
    for (const auto& session : sessions_) {
        if (session)
            session->stop();
    }
    cradles_.clear();
}

// The session runs on the cradle's link, taking the reply that found the
// handset as its first reading of it.
void StationRun::placed(std::size_t index, const QByteArray& identityReply) {
    if (stopped_)
        return;
    session::Port port = cradles_[index]->port();
    if (port.device.isEmpty())
        port.device = portmap::deviceFor(port.number);
    rows_[index].reset();
    sessions_[index] = std::make_unique<HandsetSession>(
        *job_, HandsetSession::Program{invocation_.program, invocation_.verbose},
        HandsetSession::Place{port, placeOf(port), portmap::adapterSerialNumber(port.device)},
        dropped_, telling_,
        [this, index](const record::Row& row, HandsetSession::Kept kept) {
            rows_[index] = row;
            kept(record_.keep(row));
        },
        HandsetSession::Numbers{[this] { return record_.numbers(); },
                                [this](const QString& problem) { record_.lost(problem); }},
        HandsetSession::Lent{&cradles_[index]->link(), identityReply});
    cradles_[index]->relayMessagesTo(sessions_[index]->linkFeedback());
    connect(sessions_[index].get(), &HandsetSession::changingHandset, this,
            [this, index] { cradles_[index]->writingStarted(wireTime()); });
    connect(sessions_[index].get(), &HandsetSession::finished, this,
            [this, index](ExitCode code) { sessionFinished(index, code); });
    connect(sessions_[index].get(), &HandsetSession::held, this,
            [this, index] { sessionHeld(index); });
    sessions_[index]->start();
}

// The job's frames and replies at the speed every session's link opens
// with: what the tile's progress runs over.
std::chrono::milliseconds StationRun::wireTime() const {
    const qsizetype bytes = params::writeBytesOnTheLine(input_->entries, invocation_.verify);
    return MSComm::transmitTime(bytes, baudRateOf(defaultLinkSettings()));
}

// The cradle has its link back only once the session that borrowed it is
// gone: the session goes first, later, since it is the one telling of its
// end.
void StationRun::sessionFinished(std::size_t index, ExitCode code) {
    const std::optional<record::Row>& row = rows_[index];
    station::JobEnded ended;
    ended.passed = code == ExitCode::Done;
    if (row)
        ended.identity = row->identityAfter.isEmpty() ? row->identityBefore : row->identityAfter;
    if (!ended.passed && row)
        ended.reason = record::outcomeShown(row->outcome);
    QMetaObject::invokeMethod(
        this,
        [this, index, ended] {
            sessions_[index].reset();
            if (stopped_)
                return;
            cradles_[index]->jobEnded(ended);
            told(cradles_[index]->port().number, ended);
        },
        Qt::QueuedConnection);
}

// The handset was not touched: it waits in its cradle for the record.
void StationRun::sessionHeld(std::size_t index) {
    QMetaObject::invokeMethod(
        this,
        [this, index] {
            sessions_[index].reset();
            if (!stopped_)
                cradles_[index]->jobHeld();
        },
        Qt::QueuedConnection);
}

void StationRun::told(int portNumber, const station::JobEnded& ended) {
    tellResult(portNumber, ended);
    Q_EMIT handsetDone(portNumber, ended);
    if (out_.failed())
        resultNotWritten();
}

void StationRun::tellResult(int portNumber, const station::JobEnded& ended) {
    out_.show({}, session::HandsetDone{portNumber, ended.identity, ended.passed, ended.reason});
}

// A result a script cannot read is no success: the station ends as krn-pp's
// other commands do, before it writes another handset whose line is lost.
void StationRun::resultNotWritten() {
    telling_.say(out_.problem());
    stop();
    Q_EMIT ended(ExitCode::ResultNotWritten);
}
