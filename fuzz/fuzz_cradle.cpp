// Random event sequences through a station cradle, with an account of its
// own beside it: asks never overlap, a job starts only on a cradle shown
// empty or waiting, and a handset gets a second job only after it went silent
// for kSilentAsksForTakenOut asks in a row, whatever its adapter did
// meanwhile, or after its job was held untouched. A waiting handset is told
// once per placing, goes on being asked, and gets its job only while the
// record is there; a job that needs a number never starts while it is away.
// Anything else aborts.
//
// Each byte is one event: the low three bits choose it, the high ones its
// details (which reply, whether the job passed, which record event). The
// first byte's highest bit makes the cradle's job one that takes numbers.
#include "engine/station/Cradle.h"

#include "HandsetReplies.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace {

const QByteArray kReplies[] = {
    fuzzing::kHandsetM,
    fuzzing::kHandsetB,
    QByteArray("\x02XYZ11M000777,0301234\x03"),
    QByteArray(),
};

[[noreturn]] void fail(const char* what) {
    fuzzing::fail("cradle", what);
}

station::Event eventOf(std::uint8_t byte) {
    const int detail = byte >> 3;
    switch (byte & 7) {
    case 0:
        return station::PortOpened{};
    case 1:
        if (detail % 2 == 0)
            return station::PortLost{};
        // Two reasons, so that one that changes is told again.
        return station::PortFailed{detail % 4 == 1 ? QStringLiteral("fehlt")
                                                   : QStringLiteral("Rechte")};
    case 2:
        return station::AskDue{};
    case 3:
        return station::Answered{kReplies[detail % std::size(kReplies)]};
    case 4:
        return station::Silent{};
    case 5:
        return station::WritingStarted{std::chrono::milliseconds(detail * 100)};
    case 6:
        return station::JobEnded{detail % 2 == 0, QStringLiteral("KRN11M000778"),
                                 detail % 2 ? QStringLiteral("Fehler") : QString()};
    default:
        switch (detail % 4) {
        case 1:
            return station::RecordAway{};
        case 2:
            return station::RecordBack{};
        case 3:
            return station::JobHeld{};
        default:
            return station::Silent{};
        }
    }
}

struct Account {
    bool takesNumbers = false;
    bool mayRun = true; // taken out, or its job held, since the last job
    int silentInARow = 0;
    std::optional<QString> missingTold;
    bool recordAway = false;
    bool waitingTold = false; // for the handset placed now
    bool jobPending = false;  // a job has started whose end is not told yet
};

bool jobRunning(station::State state) {
    return state == station::State::Detected || state == station::State::Writing;
}

void checkRecord(const station::Event& event, station::State before, station::State now,
                 const station::Actions& actions, Account& account) {
    if (std::holds_alternative<station::RecordAway>(event))
        account.recordAway = true;
    else if (std::holds_alternative<station::RecordBack>(event))
        account.recordAway = false;
    else if (std::holds_alternative<station::JobEnded>(event))
        account.jobPending = false;
    else if (std::holds_alternative<station::JobHeld>(event) &&
             std::exchange(account.jobPending, false))
        account.mayRun = true;
    bool asksOn = false;
    for (const station::Action& action : actions) {
        asksOn = asksOn || std::holds_alternative<station::Ask>(action) ||
                 std::holds_alternative<station::AskLater>(action);
        if (std::holds_alternative<station::RunJob>(action)) {
            account.jobPending = true;
            if (before == station::State::Waiting && account.recordAway)
                fail("a waiting handset's job started while the record is away");
            if (account.takesNumbers && account.recordAway)
                fail("a number taken while the record is away");
        } else if (std::holds_alternative<station::TellWaiting>(action)) {
            if (std::exchange(account.waitingTold, true))
                fail("a waiting handset told twice");
            if (now != station::State::Waiting && now != station::State::NoAdapter)
                fail("a handset told waiting that does not wait");
        }
    }
    if (now == station::State::Waiting && before != station::State::Waiting && !asksOn)
        fail("a waiting handset no longer asked");
}

void check(const station::Cradle& cradle, const station::Event& event, bool wasAsking,
           station::State before, const station::Actions& actions, Account& account) {
    const bool answered = wasAsking && std::holds_alternative<station::Answered>(event);
    if (wasAsking && std::holds_alternative<station::Silent>(event))
        ++account.silentInARow;
    else if (answered)
        account.silentInARow = 0;
    if (account.silentInARow >= station::kSilentAsksForTakenOut) {
        account.mayRun = true;
        account.waitingTold = false;
    }
    checkRecord(event, before, cradle.tile().state, actions, account);

    int asks = 0;
    for (const station::Action& action : actions) {
        if (std::holds_alternative<station::Ask>(action)) {
            if (wasAsking || ++asks > 1)
                fail("an ask while one was under way");
        } else if (std::holds_alternative<station::RunJob>(action) ||
                   std::holds_alternative<station::TellEnded>(action)) {
            if (before != station::State::Empty && before != station::State::Waiting)
                fail("a handset taken on a cradle not shown empty or waiting");
            if (!account.mayRun)
                fail("a handset that stayed in its cradle taken again");
            account.mayRun = false;
            account.silentInARow = 0;
        } else if (const auto* missing = std::get_if<station::AdapterMissing>(&action)) {
            if (std::exchange(account.missingTold, missing->why) == missing->why)
                fail("a missing adapter told twice for one reason");
            if (cradle.tile().state != station::State::NoAdapter)
                fail("an adapter told missing while the port is open");
        } else if (std::holds_alternative<station::AdapterBack>(action)) {
            if (!std::exchange(account.missingTold, std::nullopt))
                fail("an adapter told back that was not told missing");
            if (before != station::State::NoAdapter)
                fail("an adapter told back while the port was open");
        } else if (std::holds_alternative<station::OpenLater>(action)) {
            if (cradle.tile().state != station::State::NoAdapter)
                fail("a port opened again while it is there");
        }
    }
    if (asks > 0 && !cradle.asking())
        fail("an ask the cradle does not know of");
    const station::State now = cradle.tile().state;
    if (jobRunning(now) && cradle.asking())
        fail("asking during a job");
    if (now != station::State::NoAdapter && account.missingTold)
        fail("an adapter back that was told missing and not told back");
    if (now == station::State::Passed && cradle.tile().identity.isEmpty())
        fail("a handset passed without the identity it was given");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Account account;
    account.takesNumbers = size > 0 && (data[0] & 0x80) != 0;
    station::Cradle cradle(account.takesNumbers ? station::Identities::FromRecord
                                                : station::Identities::Kept);
    for (std::size_t i = 0; i < size; ++i) {
        const station::Event event = eventOf(data[i]);
        const bool wasAsking = cradle.asking();
        const station::State before = cradle.tile().state;
        const station::Actions actions = cradle.feed(event);
        check(cradle, event, wasAsking, before, actions, account);
    }
    return 0;
}
