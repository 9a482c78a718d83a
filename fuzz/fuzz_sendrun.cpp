// Random ends of exchanges through a send's run, one run after another: the
// first byte of each run chooses what it is for (a set read back or not, a
// frame that needs no reply), each following byte one event (an exchange
// ending with some kind, outcome and reply, or the run stopped or given up).
// Every run keeps its begun row and then exactly one completion that names it,
// at its time; Verified and NotVerified come only from a set read back, and a
// run that needs no reply is complete once sent. Anything else aborts.
#include "engine/operations/SendRun.h"
#include "engine/params/ParameterRecord.h"

#include "HandsetReplies.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <optional>

namespace {

const QByteArray kReplies[] = {
    fuzzing::kHandsetM,
    fuzzing::kHandsetB,
    QByteArray("\x02KRN11M000777,0301234\x03"),
    QByteArray(),
};

[[noreturn]] void fail(const char* what) {
    fuzzing::fail("send run", what);
}

operations::SendIntent intentOf(std::uint8_t byte) {
    operations::SendIntent intent;
    intent.command = QStringLiteral("write");
    intent.identityGiven = QStringLiteral("KRN11M000777");
    if (byte & 1) {
        const auto checked = params::checkIdentityReply(kReplies[0]);
        intent.readBack = std::get<params::CheckedReply>(checked).entries;
    }
    intent.awaitsNoReply = (byte & 6) == 6;
    return intent;
}

void check(const record::Row& begun, const record::Row& done,
           const operations::SendIntent& intent) {
    if (!begun.begun || !begun.begunId.isEmpty())
        fail("the begun row is no begun row");
    if (done.begun || done.begunId != begun.id || done.id == begun.id || done.time != begun.time)
        fail("the completion does not name its begun row");
    const bool checked =
        done.outcome == QLatin1String("Verified") || done.outcome == QLatin1String("NotVerified");
    if (checked && !intent.readBack)
        fail("a set never read back is called checked");
    if ((done.outcome == QLatin1String("Verified")) != (done.status == 0 && checked))
        fail("Verified without status 0, or status 0 for a check that failed");
    if (done.command != intent.command || done.identityBefore != begun.identityBefore)
        fail("the completion changed what the run is");
}

exchange::Ended endOf(std::uint8_t byte) {
    const auto kind = exchange::Kind((byte >> 2) % 6);
    const auto outcome = exchange::Outcome((byte >> 5) % 7);
    return {kind, outcome, kReplies[byte & 3]};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::size_t at = 0;
    while (at < size) {
        const operations::SendIntent intent = intentOf(data[at++]);
        operations::SendRun run("krn_pp", intent, "\x02P:…\x03",
                                {1, QStringLiteral("/dev/ttyUSB0"), {}},
                                QStringLiteral("KRN11M000777"));
        const record::Row begun = run.begun();
        std::optional<record::Row> done = run.sent(0);
        if (intent.awaitsNoReply != done.has_value())
            fail("a run that needs no reply is not complete once sent, or another is");
        while (!done && at < size) {
            const std::uint8_t byte = data[at++];
            if (byte == 0xff)
                done = run.stopped(7);
            else if (byte == 0xfe)
                done = run.givenUp(exchange::Outcome::Cancelled, 7);
            else
                done = run.ended(endOf(byte), 7);
        }
        if (done)
            check(begun, *done, intent);
    }
    return 0;
}
