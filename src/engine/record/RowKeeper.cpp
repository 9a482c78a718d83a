/*
 * Carries rows into a local record file and, when the settings name one, to a server, and lets
 * another thread cut a server call that hangs. Each keep() or retry() runs one order: read the
 * settings once, write every waiting row to the local file, send the server the rows the file has
 * not taken, copy from the file what the server lacks, then report whether a retry is still
 * needed. A failure drops that connection, so the next try opens it afresh, and each outage is
 * told once. onServer registers the call's socket with ServerCallWatch while the call runs.
 */
#include "engine/record/RowKeeper.h"

#include <sys/socket.h>

#include <utility>

namespace record {

void ServerCallWatch::begin(int socket) {
    const std::lock_guard lock(mutex_);
    socket_ = socket;
    started_ = std::chrono::steady_clock::now();
}

void ServerCallWatch::end() {
    const std::lock_guard lock(mutex_);
    socket_ = -1;
}

// A socket of -1 means no call is running, so a check between calls cuts nothing. With a 30 s
// limit, a call begun 31 s ago is shut. The mutex keeps end() and a shutdown from crossing.
void ServerCallWatch::cutIfLongerThan(std::chrono::milliseconds limit) {
    const std::lock_guard lock(mutex_);
    if (socket_ >= 0 && std::chrono::steady_clock::now() - started_ > limit)
        ::shutdown(socket_, SHUT_RDWR);
}

// The socket stays open (libpq closes it), so its number cannot go to
// another file meanwhile.
void ServerCallWatch::cut() {
    const std::lock_guard lock(mutex_);
    if (socket_ >= 0)
        ::shutdown(socket_, SHUT_RDWR);
}

RowKeeper::RowKeeper(QString configured, Reports reports, std::shared_ptr<ServerCallWatch> watch)
    : configured_(std::move(configured)), reports_(std::move(reports)), watch_(std::move(watch)) {}

void RowKeeper::keep(const Row& row) {
    notLocal_.append(row);
    retry();
}

// The local file goes first. Rows it takes leave notLocal_, so catchUpServer sends only what the
// file refused and reaches the rest by copying from it.
void RowKeeper::retry() {
    readSettings();
    writeLocal();
    catchUpServer();
    updateRetry();
}

void RowKeeper::close() {
    serverRecord_.reset();
    local_.reset();
}

bool RowKeeper::openLocal() {
    if (local_)
        return true;
    OpenedRecord opened = ProductionRecord::open(localPath_);
    if (!opened.record) {
        localLost(opened.refusal);
        return false;
    }
    local_ = std::move(opened.record);
    return true;
}

// A location that cannot be used leaves the rows in the default file.
void RowKeeper::readSettings() {
    if (std::exchange(settingsRead_, true))
        return;
    localPath_ = ProductionRecord::defaultPath();
    if (configured_.isEmpty())
        return;
    const ParsedLocation parsed = parseLocation(configured_);
    if (!parsed.location) {
        reports_.tell(parsed.refusal +
                      QStringLiteral("\rDie Zeilen kommen in die Datei \"%1\".").arg(localPath_));
        return;
    }
    if (parsed.location->kind == Location::Kind::Server)
        server_ = parsed.location;
    else
        localPath_ = parsed.location->path;
}

// All rows waiting, in one transaction.
void RowKeeper::writeLocal() {
    if (notLocal_.isEmpty() || !openLocal())
        return;
    if (const QString problem = local_->add(notLocal_); !problem.isEmpty())
        return localLost(problem);
    // handedOver() counted each of these rows once, so taking them lowers the count by as many.
    // onServerOnly_ only tracks rows still waiting here, so it empties too. A success lets the
    // next outage be told again.
    notKept_ -= int(notLocal_.size());
    notLocal_.clear();
    onServerOnly_.clear();
    localTold_ = false;
}

void RowKeeper::localLost(const QString& problem) {
    local_.reset();
    if (std::exchange(localTold_, true))
        return;
    reports_.tell(problem + QStringLiteral("\rKRN_PP versucht es weiter und trägt die Zeilen "
                                           "nach, solange es läuft."));
}

template <typename Call> auto RowKeeper::onServer(Call call) {
    watch_->begin(serverRecord_->socket());
    auto result = call(*serverRecord_);
    watch_->end();
    return result;
}

// Rows the local file has not taken go over one by one as they come; the
// rest is copied from the local file, which costs only what is new since the
// last copy.
void RowKeeper::catchUpServer() {
    if (!server_ || serverLeft_ || !openServer())
        return;
    QList<Row> straight;
    for (const Row& row : std::as_const(notLocal_)) {
        // Rows sent straight on an earlier try are skipped, so a failing local file does not make
        // each retry send them again.
        if (!onServerOnly_.contains(row.id))
            straight.append(row);
    }
    if (!straight.isEmpty()) {
        const QString problem =
            onServer([&straight](const ProductionRecord& server) { return server.add(straight); });
        if (!problem.isEmpty())
            return serverLost(problem);
        for (const Row& row : std::as_const(straight))
            onServerOnly_.insert(row.id);
    }
    // Without the local file there is nothing to copy. serverBehind_ then stays set, because it is
    // cleared only after a copy succeeds.
    if (!local_)
        return;
    const CopiedRows copied =
        onServer([this](const ProductionRecord& server) { return local_->copyMissingTo(server); });
    if (!copied.problem.isEmpty())
        return serverLost(copied.problem);
    serverBehind_ = false;
    serverTold_ = false;
}

// A connection that broke stays broken: each try after a failure connects
// afresh.
bool RowKeeper::openServer() {
    if (serverRecord_)
        return true;
    OpenedRecord opened = ProductionRecord::open(*server_);
    if (!opened.record) {
        serverLost(opened.refusal);
        return false;
    }
    serverRecord_ = std::move(opened.record);
    return true;
}

void RowKeeper::serverLost(const QString& problem) {
    serverRecord_.reset();
    serverBehind_ = true;
    if (std::exchange(serverTold_, true))
        return;
    reports_.tell(problem + QStringLiteral("\rDie Zeilen bleiben in \"%1\" und kommen zum "
                                           "Server, sobald er wieder erreichbar ist.")
                                .arg(localPath_));
}

void RowKeeper::updateRetry() {
    reports_.retryNeeded(!notLocal_.isEmpty() || (server_ && serverBehind_ && !serverLeft_));
}

std::optional<Row> RowKeeper::whereGiven(const QString& identity) {
    readSettings();
    if (server_ && !serverLeft_ && openServer()) {
        const GivenIdentity given = onServer(
            [&identity](const ProductionRecord& server) { return server.whereGiven(identity); });
        // A server that answers decides, even when it knows no such run. The local file is read
        // only when no server is used or the server failed.
        if (given.problem.isEmpty())
            return given.run;
        serverLost(given.problem);
    }
    if (!openLocal())
        return std::nullopt;
    const GivenIdentity given = local_->whereGiven(identity);
    if (!given.problem.isEmpty())
        localLost(given.problem);
    return given.run;
}

} // namespace record
