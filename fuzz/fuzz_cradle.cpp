// Random event sequences through a station cradle, with an account of its
// own beside it: asks never overlap, a job starts only on a cradle shown
// empty, and a handset gets a second job only after it went silent for
// kSilentAsksForTakenOut asks in a row, whatever its adapter did meanwhile.
// Anything else aborts.
//
// Each byte is one event: the low three bits choose it, the high ones its
// details (which reply, whether the job passed).
#include "engine/station/Cradle.h"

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
    QByteArray("\x02KRN11M000777,0301234,0,00050501\x8f\x80"
               "05015015\x03"),
    QByteArray("\x02KRN11B000001,0,0,00050501\x8f\x80"
               "05015015\x03"),
    QByteArray("\x02XYZ11M000777,0301234\x03"),
    QByteArray(),
};

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "cradle: %s\n", what);
    std::abort();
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
        return station::Silent{};
    }
}

struct Account {
    bool mayRun = true; // the cradle was shown empty since the last job
    int silentInARow = 0;
    std::optional<QString> missingTold;
};

void check(const station::Cradle& cradle, const station::Event& event, bool wasAsking,
           station::State before, const station::Actions& actions, Account& account) {
    const bool answered = wasAsking && std::holds_alternative<station::Answered>(event);
    if (wasAsking && std::holds_alternative<station::Silent>(event))
        ++account.silentInARow;
    else if (answered)
        account.silentInARow = 0;
    if (account.silentInARow >= station::kSilentAsksForTakenOut)
        account.mayRun = true;

    int asks = 0;
    for (const station::Action& action : actions) {
        if (std::holds_alternative<station::Ask>(action)) {
            if (wasAsking || ++asks > 1)
                fail("an ask while one was under way");
        } else if (std::holds_alternative<station::RunJob>(action) ||
                   std::holds_alternative<station::TellEnded>(action)) {
            if (before != station::State::Empty)
                fail("a handset taken on a cradle not shown empty");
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
    const bool jobRunning = now == station::State::Detected || now == station::State::Writing;
    if (jobRunning && cradle.asking())
        fail("asking during a job");
    if (now != station::State::NoAdapter && account.missingTold)
        fail("an adapter back that was told missing and not told back");
    if (now == station::State::Passed && cradle.tile().identity.isEmpty())
        fail("a handset passed without the identity it was given");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    station::Cradle cradle;
    Account account;
    for (std::size_t i = 0; i < size; ++i) {
        const station::Event event = eventOf(data[i]);
        const bool wasAsking = cradle.asking();
        const station::State before = cradle.tile().state;
        const station::Actions actions = cradle.feed(event);
        check(cradle, event, wasAsking, before, actions, account);
    }
    return 0;
}
