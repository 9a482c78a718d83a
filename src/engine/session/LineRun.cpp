#include "engine/session/LineRun.h"

#include "engine/link/LinkTexts.h"
#include "engine/platform/PortListing.h"
#include "engine/platform/PortMap.h"
#include "engine/platform/StopSignals.h"
#include "engine/session/PortChoice.h"

#include <algorithm>

namespace {

using namespace std::chrono_literals;

// How long the first row of a group waits for the others at most.
constexpr auto kGroupingWindow = 20ms;

// The ports with the devices their numbers stand for; the system's devices
// are listed once, and only when a number is not mapped otherwise.
QList<session::Port> withDevices(QList<session::Port> ports) {
    std::optional<QStringList> systemDevices;
    for (session::Port& port : ports) {
        if (!port.device.isEmpty())
            continue;
        if (!systemDevices && portmap::deviceFor(port.number, {}).isEmpty())
            systemDevices = portmap::systemDevices();
        port.device = portmap::deviceFor(port.number, systemDevices.value_or(QStringList()));
    }
    return ports;
}

} // namespace

LineRun::LineRun(const session::Invocation& invocation, session::Results& out,
                 session::Telling& telling, QObject* parent)
    : QObject(parent), invocation_(invocation), out_(out), telling_(telling),
      record_(invocation, telling) {
    grouping_.setSingleShot(true);
    connect(&grouping_, &QTimer::timeout, this, &LineRun::commitQueued);
}

LineRun::~LineRun() = default;

void LineRun::start() {
    if (stopped_)
        return;
    const auto read = readRunInput(invocation_);
    if (const auto* problem = std::get_if<InputProblem>(&read)) {
        telling_.say(problem->message);
        Q_EMIT finished(problem->code);
        return;
    }
    job_ = session::handsetJob(invocation_, std::get<RunInput>(read));
    if (!job_) {
        Q_EMIT finished(ExitCode::WrongCall);
        return;
    }
    if (const QString refusal = record_.open(); !refusal.isEmpty()) {
        telling_.say(refusal);
        Q_EMIT finished(ExitCode::BadInputFile);
        return;
    }
    if (const QString refusal = record_.numbersRefusal(); !refusal.isEmpty()) {
        telling_.say(refusal);
        Q_EMIT finished(ExitCode::BadInputFile);
        return;
    }
    if (invocation_.findPort)
        return findThePort();
    startSessions(invocation_.ports);
}

void LineRun::stop(int signal) {
    if (std::exchange(stopped_, true))
        return;
    telling_.say(
        QStringLiteral("abgebrochen: %1 beendete den Lauf").arg(StopSignals::name(signal)));
    // Before the sessions, no handset has been touched and there is no row.
    if (sessions_.empty()) {
        search_.reset();
        Q_EMIT finished(ExitCode::Stopped);
        return;
    }
    for (const auto& session : sessions_)
        session->stop();
}

void LineRun::findThePort() {
    search_ = std::make_unique<ProbeRound>(
        session::portsWithDevices(portlist::entries(portmap::listDevices())), invocation_.verbose,
        telling_);
    connect(search_.get(), &ProbeRound::finished, this, &LineRun::portsProbed);
    search_->start();
}

// The user learns which port was taken, or why none was, with what each
// port answered.
void LineRun::portsProbed(const QList<session::ProbedPort>& probed) {
    const auto chosen = session::theAnsweringPort(probed);
    if (const auto* refusal = std::get_if<QString>(&chosen)) {
        telling_.say(*refusal);
        Q_EMIT finished(ExitCode::PortError);
        return;
    }
    const session::ProbedPort& found = std::get<session::ProbedPort>(chosen);
    telling_.say(session::foundAt(found));
    startSessions({found.port});
}

void LineRun::startSessions(const QList<session::Port>& ports) {
    if (stopped_)
        return;
    for (const session::Port& port : withDevices(ports)) {
        const std::size_t index = sessions_.size();
        sessions_.push_back(std::make_unique<HandsetSession>(
            *job_, HandsetSession::Program{invocation_.program, invocation_.verbose},
            HandsetSession::Place{port, label(port),
                                  record_.get() ? portmap::adapterSerialNumber(port.device)
                                                : QString()},
            out_, telling_,
            [this, index](const record::Row& row, HandsetSession::Kept kept) {
                queue(index, row, std::move(kept));
            },
            HandsetSession::Numbers{[this] { return record_.get(); }, {}}));
        connect(sessions_.back().get(), &HandsetSession::finished, this,
                [this, index](ExitCode code) { sessionFinished(index, code); });
    }
    codes_.assign(sessions_.size(), std::nullopt);
    for (const auto& session : sessions_)
        session->start();
}

// Every row costs the file a sync, about as much CPU as the rest of a
// handset's run; the sessions of one call reach their begun rows (after their
// "P?" replies) and their completions within a few milliseconds of each
// other, so their rows go in one commit.
void LineRun::queue(std::size_t session, const record::Row& row, HandsetSession::Kept kept) {
    if (!record_.get())
        return kept({});
    queued_.push_back({session, row, std::move(kept)});
    scheduleCommit();
}

// The commit waits until every session still running has handed a row, but
// never longer than the window, so a session held up elsewhere costs the
// others no more than that.
void LineRun::scheduleCommit() {
    if (queued_.empty())
        return;
    if (everyRunningSessionWaits())
        grouping_.start(0);
    else if (!grouping_.isActive())
        grouping_.start(kGroupingWindow);
}

bool LineRun::everyRunningSessionWaits() const {
    for (std::size_t index = 0; index < codes_.size(); ++index) {
        if (codes_[index])
            continue;
        if (std::none_of(queued_.cbegin(), queued_.cend(),
                         [index](const QueuedRow& queued) { return queued.session == index; }))
            return false;
    }
    return true;
}

// A group the record refuses goes row by row, each as keep() would have it
// alone, so that a single bad row costs no other its place and every message
// stays the same; so do the rows that follow their begun rows elsewhere.
// What a session does on hearing of its row may queue more.
void LineRun::commitQueued() {
    std::vector<QueuedRow> group;
    std::vector<QueuedRow> alone;
    for (QueuedRow& queued : std::exchange(queued_, {}))
        (record_.followsItsBegunRow(queued.row) ? alone : group).push_back(std::move(queued));
    QList<record::Row> rows;
    for (const QueuedRow& queued : group)
        rows.append(queued.row);
    const bool committed = record_.get()->add(rows).isEmpty();
    for (const QueuedRow& queued : group)
        queued.kept(committed ? HandsetSession::Keeping{} : record_.keep(queued.row));
    for (const QueuedRow& queued : alone)
        queued.kept(record_.keep(queued.row));
    scheduleCommit();
}

// "Port 3 (/dev/ttyUSB2)" in front of every line, when there are several.
QString LineRun::label(const session::Port& port) const {
    if (invocation_.ports.size() < 2)
        return {};
    if (port.device.isEmpty())
        return QStringLiteral("Port %1").arg(port.number);
    return QStringLiteral("Port %1 (%2)").arg(port.number).arg(port.device);
}

void LineRun::sessionFinished(std::size_t index, ExitCode code) {
    codes_[index] = code;
    if (std::any_of(codes_.cbegin(), codes_.cend(),
                    [](const std::optional<ExitCode>& ended) { return !ended; }))
        return;
    if (sessions_.size() > 1)
        sumUp();
    ExitCode highest = ExitCode::Done;
    for (const std::optional<ExitCode>& ended : codes_)
        highest = std::max(highest, *ended);
    if (out_.failed())
        highest = std::max(highest, ExitCode::ResultNotWritten);
    Q_EMIT finished(highest);
}

void LineRun::sumUp() {
    session::PortsSummed summed{int(sessions_.size()), {}};
    for (const std::optional<ExitCode>& ended : codes_)
        ++summed.statuses[*ended];
    out_.show({}, summed);
}
