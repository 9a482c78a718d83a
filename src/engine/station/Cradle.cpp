#include "engine/station/Cradle.h"

#include "engine/link/LinkTexts.h"
#include "engine/params/ParameterRecord.h"
#include "engine/platform/Overloaded.h"

#include <utility>

namespace station {

namespace {

Tile tileOf(State state, QString identity = {}, QString reason = {}) {
    Tile tile;
    tile.state = state;
    tile.identity = std::move(identity);
    tile.reason = std::move(reason);
    return tile;
}

Tile resultOf(const JobEnded& ended) {
    return tileOf(ended.passed ? State::Passed : State::Failed, ended.identity,
                  ended.passed ? QString() : ended.reason);
}

} // namespace

QString failedText(const QString& reason) {
    return QStringLiteral("Fehler – %1").arg(reason);
}

QString resultText(const JobEnded& ended) {
    return ended.passed ? QStringLiteral("fertig") : failedText(ended.reason);
}

const char* stateName(State state) {
    switch (state) {
    case State::NoAdapter:
        return "NoAdapter";
    case State::Empty:
        return "Empty";
    case State::Detected:
        return "Detected";
    case State::Writing:
        return "Writing";
    case State::Waiting:
        return "Waiting";
    case State::Passed:
        return "Passed";
    case State::Failed:
        return "Failed";
    }
    return "?";
}

Actions Cradle::feed(const Event& event) {
    return std::visit(
        Overloaded{
            [this](const PortOpened&) { return portOpened(); },
            [this](const PortFailed& failed) { return portFailed(failed.why); },
            [this](const PortLost&) { return portLost(); },
            [this](const AskDue&) { return askDue(); },
            [this](const Answered& answered) { return this->answered(answered.reply); },
            [this](const Silent&) { return silent(); },
            [this](const WritingStarted& started) { return writingStarted(started.wireTime); },
            [this](const JobEnded& ended) { return jobEnded(ended); },
            [this](const JobHeld&) { return jobHeld(); },
            [this](const RecordAway&) {
                recordAway_ = true;
                return Actions{};
            },
            [this](const RecordBack&) {
                recordAway_ = false;
                return Actions{};
            }},
        event);
}

// A handset that was there before the adapter went is taken to be there
// still: it must go silent before it counts as taken out.
Actions Cradle::portOpened() {
    if (tile_.state != State::NoAdapter)
        return {};
    asking_ = true;
    silentAsks_ = 0;
    Actions then;
    if (std::exchange(missingTold_, std::nullopt))
        then.push_back(AdapterBack{});
    then.push_back(Ask{});
    return show(std::exchange(beforeTheAdapterWent_, tileOf(State::Empty)), std::move(then));
}

// Only a port that has no adapter is opened, so a failure while it has one
// is stale.
Actions Cradle::portFailed(const QString& why) {
    if (tile_.state != State::NoAdapter)
        return {};
    Actions actions;
    if (missingTold_ != why) {
        missingTold_ = why;
        actions.push_back(AdapterMissing{why});
    }
    actions.push_back(OpenLater{kReopenGap});
    return actions;
}

// A job under way ends through its own session, which sees the line go; its
// end then becomes what the cradle shows once the adapter is back. Whether it
// is missing for more than a moment, the next opening tells.
Actions Cradle::portLost() {
    asking_ = false;
    waiting_ = false;
    silentAsks_ = 0;
    if (tile_.state == State::NoAdapter)
        return {OpenLater{kReopenGap}};
    if (tile_.state == State::Passed || tile_.state == State::Failed ||
        tile_.state == State::Waiting) {
        beforeTheAdapterWent_ = tile_;
    } else if (jobRunning()) {
        jobCutShort_ = true;
        beforeTheAdapterWent_ = tileOf(State::Failed, tile_.identity, kAdapterGone);
    }
    return show(tileOf(State::NoAdapter), {OpenLater{kReopenGap}});
}

Actions Cradle::askDue() {
    if (!waiting_)
        return {};
    waiting_ = false;
    asking_ = true;
    return {Ask{}};
}

// A waiting handset that answers is the one placed before: it gets its job
// once the record is back, and is not told again.
Actions Cradle::answered(const QByteArray& reply) {
    if (!asking_)
        return {};
    asking_ = false;
    silentAsks_ = 0;
    const bool stillWaiting = tile_.state == State::Waiting && recordAway_;
    if ((tile_.state != State::Empty && tile_.state != State::Waiting) || stillWaiting) {
        waiting_ = true;
        return {AskLater{kAskGap}};
    }
    const auto checked = params::checkIdentityReply(reply);
    // The operator reads what the windows say of such a reply; its details
    // are the session's to tell.
    if (std::holds_alternative<params::ReplyProblem>(checked)) {
        waiting_ = true;
        const QString reason = linktexts::noValidSerialNumber();
        return show(tileOf(State::Failed, {}, reason),
                    {TellEnded{JobEnded{false, {}, reason}}, AskLater{kAskGap}});
    }
    const QString identity = std::get<params::CheckedReply>(checked).identity.identity;
    if (recordAway_ && identities_ == Identities::FromRecord)
        return wait(identity);
    // A job cut short that never told its end is over now: a new one starts
    // only once the session before it has gone.
    jobCutShort_ = false;
    return show(tileOf(State::Detected, identity), {RunJob{reply}});
}

Actions Cradle::silent() {
    if (!asking_)
        return {};
    asking_ = false;
    waiting_ = true;
    const bool handsetShown = tile_.state == State::Passed || tile_.state == State::Failed ||
                              tile_.state == State::Waiting;
    if (handsetShown && ++silentAsks_ >= kSilentAsksForTakenOut) {
        silentAsks_ = 0;
        waitingTold_ = false;
        return show(tileOf(State::Empty), {AskLater{kAskGap}});
    }
    return {AskLater{kAskGap}};
}

Actions Cradle::writingStarted(std::chrono::milliseconds wireTime) {
    if (tile_.state != State::Detected)
        return {};
    Tile writing = tile_;
    writing.state = State::Writing;
    writing.wireTime = wireTime;
    return show(writing, {});
}

Actions Cradle::jobEnded(const JobEnded& ended) {
    if (std::exchange(jobCutShort_, false)) {
        if (tile_.state == State::NoAdapter)
            beforeTheAdapterWent_ = resultOf(ended);
        return {};
    }
    if (!jobRunning())
        return {};
    silentAsks_ = 0;
    waiting_ = true;
    return show(resultOf(ended), {AskLater{kAskGap}});
}

// Whether the record is back already or not, the handset waits for the next
// answer: one taken out meanwhile gets no job.
Actions Cradle::jobHeld() {
    if (std::exchange(jobCutShort_, false)) {
        if (tile_.state != State::NoAdapter)
            return {};
        beforeTheAdapterWent_ = tileOf(State::Waiting, beforeTheAdapterWent_.identity);
        if (std::exchange(waitingTold_, true))
            return {};
        return {TellWaiting{beforeTheAdapterWent_.identity}};
    }
    if (!jobRunning())
        return {};
    silentAsks_ = 0;
    return wait(tile_.identity);
}

Actions Cradle::wait(const QString& identity) {
    waiting_ = true;
    Actions then;
    if (!std::exchange(waitingTold_, true))
        then.push_back(TellWaiting{identity});
    then.push_back(AskLater{kAskGap});
    return show(tileOf(State::Waiting, identity), std::move(then));
}

Actions Cradle::show(Tile tile, Actions then) {
    tile_ = std::move(tile);
    Actions shown{ShowTile{}};
    shown.insert(shown.end(), then.begin(), then.end());
    return shown;
}

} // namespace station
