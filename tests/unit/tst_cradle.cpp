/*
 * Drives station::Cradle, a machine that takes one event and returns the actions it causes, with
 * short scripts, and checks both the actions and the tile it exposes. eventOf turns each script
 * word into one station::Event built from the fixtures, and nameOf reduces each returned
 * station::Action to a short word. run feeds a whole script into one cradle, so state carries from
 * event to event. The data-driven test compares the full action trace and the tile's final state
 * for each row, building every cradle with the row's Identities mode; the second test inspects the
 * tile's identity, reason and wire time after chosen scripts.
 */
#include "StationFixtures.h"

#include "engine/params/ParameterRecord.h"
#include "engine/station/Cradle.h"

#include <QTest>

using namespace std::chrono_literals;
using station::State;
using stationfixtures::kHandsetReply;
using stationfixtures::kUnreadableReply;

namespace {

// The identity a passing job reports; it differs from the identity the tile shows after an "ok"
// answer, so the tile test can see a pass replace it.
const QString kGiven = QStringLiteral("KRN11M000778");
// Reason carried by the "fault" event, which the tile test expects to find as the tile's reason.
const QString kFault = QStringLiteral("Fehler Datenübertragung");
// Reason carried by "fail"; nameOf names an AdapterMissing with exactly this text "missing".
const QString kMissing = QStringLiteral("Gerät /dev/ttyUSB0 (Port 1) nicht gefunden");
// Reason carried by "refused", named "noRights", so the rows can tell the two port failures apart.
const QString kNoRights = QStringLiteral("Keine Berechtigung für Gerät /dev/ttyUSB0 (Port 1).");

// A script is a line of words, one event each.
station::Event eventOf(const QString& word) {
    if (word == u"open")
        return station::PortOpened{};
    if (word == u"fail")
        return station::PortFailed{kMissing};
    if (word == u"refused")
        return station::PortFailed{kNoRights};
    if (word == u"lost")
        return station::PortLost{};
    if (word == u"due")
        return station::AskDue{};
    if (word == u"ok")
        return station::Answered{kHandsetReply};
    if (word == u"bad")
        return station::Answered{kUnreadableReply};
    if (word == u"quiet")
        return station::Silent{};
    // The 1500 ms given here is what the tile's wireTime must show after "write".
    if (word == u"write")
        return station::WritingStarted{1500ms};
    if (word == u"pass")
        return station::JobEnded{true, kGiven, {}};
    // A failing end carries kFault as its reason, which the tile test expects on the tile after
    // "fault".
    if (word == u"fault")
        return station::JobEnded{false, QStringLiteral("KRN11M000777"), kFault};
    if (word == u"held")
        return station::JobHeld{};
    if (word == u"recordAway")
        return station::RecordAway{};
    if (word == u"recordBack")
        return station::RecordBack{};
    // An unknown word aborts the whole test run here, so a misspelt script never feeds a wrong
    // event.
    qFatal("unknown event %s", qPrintable(word));
}

// An action that carries a payload gets its plain name only when the payload matches what the
// scripts produce. Any mismatch appends "?", so the trace comparison also checks delays, replies
// and reasons. For example, an AskLater whose delay is not station::kAskGap renders as "askLater?"
// and makes its row fail.
QString nameOf(const station::Action& action) {
    return std::visit(
        [](const auto& a) -> QString {
            using A = std::decay_t<decltype(a)>;
            // Each alternative is tested at compile time, and any alternative not named in the
            // chain falls through to "show". TellWaiting must carry the identity read from
            // kHandsetReply, and TellEnded must carry a failure with an empty identity and the
            // reason the unreadable case expects.
            if constexpr (std::is_same_v<A, station::Ask>)
                return QStringLiteral("ask");
            else if constexpr (std::is_same_v<A, station::AskLater>)
                return a.delay == station::kAskGap ? QStringLiteral("askLater")
                                                   : QStringLiteral("askLater?");
            else if constexpr (std::is_same_v<A, station::OpenLater>)
                return a.delay == station::kReopenGap ? QStringLiteral("openLater")
                                                      : QStringLiteral("openLater?");
            else if constexpr (std::is_same_v<A, station::RunJob>)
                return a.identityReply == kHandsetReply ? QStringLiteral("run")
                                                        : QStringLiteral("run?");
            else if constexpr (std::is_same_v<A, station::AdapterMissing>)
                return a.why == kMissing    ? QStringLiteral("missing")
                       : a.why == kNoRights ? QStringLiteral("noRights")
                                            : QStringLiteral("missing?");
            else if constexpr (std::is_same_v<A, station::AdapterBack>)
                return QStringLiteral("back");
            else if constexpr (std::is_same_v<A, station::TellWaiting>)
                return a.identity == QStringLiteral("KRN11M000777") ? QStringLiteral("wait")
                                                                    : QStringLiteral("wait?");
            else if constexpr (std::is_same_v<A, station::TellEnded>)
                return !a.ended.passed && a.ended.identity.isEmpty() &&
                               a.ended.reason == QStringLiteral("Keine gültige Seriennummer")
                           ? QStringLiteral("tell")
                           : QStringLiteral("tell?");
            else
                return QStringLiteral("show");
        },
        action);
}

// Each event's actions joined by ",", the events' by " | ".
QString run(station::Cradle& cradle, const QString& script) {
    // An event that yields no actions still adds an empty entry, so every event keeps its slot
    // between separators. For example, "open fail" gives "show,ask | ", where the trailing slot
    // stands for the stale failure.
    QStringList steps;
    for (const QString& word : script.split(u' ', Qt::SkipEmptyParts)) {
        QStringList names;
        // Every word goes to the same cradle, so each event is judged against the state the
        // earlier ones left.
        for (const station::Action& action : cradle.feed(eventOf(word)))
            names << nameOf(action);
        steps << names.join(u',');
    }
    return steps.join(QStringLiteral(" | "));
}

} // namespace

class CradleTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Columns: the script, the expected trace with one slot per event, the tile's state after the
    // last event, and the Identities mode the cradle is built with.
    void eachEventAnswersWhatTheStationMustDo_data() {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("actions");
        QTest::addColumn<State>("state");
        QTest::addColumn<station::Identities>("identities");

        QTest::newRow("an adapter plugged in later")
            << "fail open"
            << "missing,openLater | show,back,ask" << State::Empty << station::Identities::Kept;
        // After the first "missing", further failures only reschedule opening. A "lost" followed
        // by a failure reports "missing" again because the adapter had been back.
        QTest::newRow("a missing adapter is told once, however often it is looked for")
            << "fail fail fail open lost fail fail open"
            << "missing,openLater | openLater | openLater | show,back,ask | show,openLater | "
               "missing,openLater | openLater | show,back,ask"
            << State::Empty << station::Identities::Kept;
        QTest::newRow("an empty cradle is asked again and again")
            << "open quiet due quiet due quiet"
            << "show,ask | askLater | ask | askLater | ask | askLater" << State::Empty
            << station::Identities::Kept;
        QTest::newRow("a handset placed gets its job at once")
            << "open quiet due ok write pass"
            << "show,ask | askLater | ask | show,run | show | show,askLater" << State::Passed
            << station::Identities::Kept;
        QTest::newRow("a handset left in its cradle is written once")
            << "open ok pass due ok due ok due ok"
            << "show,ask | show,run | show,askLater | ask | askLater | ask | askLater | ask | "
               "askLater"
            << State::Passed << station::Identities::Kept;
        QTest::newRow("one silent ask is a loose contact, not a handset taken out")
            << "open ok pass due quiet due ok due quiet due ok"
            << "show,ask | show,run | show,askLater | ask | askLater | ask | askLater | ask | "
               "askLater | ask | askLater"
            << State::Passed << station::Identities::Kept;
        QTest::newRow("taken out and placed again, it is written again")
            << "open ok pass due quiet due quiet due ok"
            << "show,ask | show,run | show,askLater | ask | askLater | ask | show,askLater | ask | "
               "show,run"
            << State::Detected << station::Identities::Kept;
        QTest::newRow("a failed job is shown until the handset is taken out")
            << "open ok fault due ok due quiet due quiet"
            << "show,ask | show,run | show,askLater | ask | askLater | ask | askLater | ask | "
               "show,askLater"
            << State::Empty << station::Identities::Kept;
        QTest::newRow("an answer that cannot be read fails without a job")
            << "open bad due ok"
            << "show,ask | show,tell,askLater | ask | askLater" << State::Failed
            << station::Identities::Kept;
        // The "pass" after "lost" yields nothing, hence the empty last slot, and the tile stays
        // NoAdapter until the port opens again.
        QTest::newRow("the adapter unplugged during a job")
            << "open ok write lost pass"
            << "show,ask | show,run | show | show,openLater | " << State::NoAdapter
            << station::Identities::Kept;
        // Opening again after the silent "pass" shows the job's end, so the final state is Passed.
        QTest::newRow("its end shown once the adapter is back")
            << "open ok write lost pass open"
            << "show,ask | show,run | show | show,openLater |  | show,ask" << State::Passed
            << station::Identities::Kept;
        // With no end ever told, reopening leaves the tile Failed; the tile test checks that its
        // reason is station::kAdapterGone.
        QTest::newRow("a job cut short by the adapter shows it until its end is told")
            << "open ok lost open"
            << "show,ask | show,run | show,openLater | show,ask" << State::Failed
            << station::Identities::Kept;
        // After the adapter returns, the same handset answering "ok" gets only askLater, not run,
        // so the written handset is remembered across the outage.
        QTest::newRow("a handset left in while the adapter was away is not written again")
            << "open ok pass lost open ok due quiet due ok"
            << "show,ask | show,run | show,askLater | show,openLater | show,ask | askLater | ask | "
               "askLater | ask | askLater"
            << State::Passed << station::Identities::Kept;
        QTest::newRow("an adapter plugged in whose device may not be opened is told again")
            << "fail fail refused refused open"
            << "missing,openLater | openLater | noRights,openLater | openLater | show,back,ask"
            << State::Empty << station::Identities::Kept;
        QTest::newRow("the adapter back after it was unplugged")
            << "open lost fail open"
            << "show,ask | show,openLater | missing,openLater | show,back,ask" << State::Empty
            << station::Identities::Kept;
        QTest::newRow("an adapter back at the first look again was never missing")
            << "open lost open"
            << "show,ask | show,openLater | show,ask" << State::Empty << station::Identities::Kept;
        // A failure arriving after the port opened yields no actions and leaves the state Empty.
        QTest::newRow("a failure to open a port that is there is stale")
            << "open fail"
            << "show,ask | " << State::Empty << station::Identities::Kept;
        QTest::newRow("asks and answers during a job are stale")
            << "open ok due quiet ok"
            << "show,ask | show,run |  |  | " << State::Detected << station::Identities::Kept;
        QTest::newRow("a second ask due, or an answer nobody asked for, is stale")
            << "open quiet due due ok quiet"
            << "show,ask | askLater | ask |  | show,run | " << State::Detected
            << station::Identities::Kept;
        QTest::newRow("a job's end when none runs changes nothing")
            << "open pass fault write"
            << "show,ask |  |  | " << State::Empty << station::Identities::Kept;
        // recordAway and recordBack yield no actions themselves. The "held" job shows wait, and
        // only answers after recordBack start a new run.
        QTest::newRow(
            "a handset whose begun row no file takes waits untouched till the record is back")
            << "open ok recordAway held due ok due ok recordBack due ok write pass"
            << "show,ask | show,run |  | show,wait,askLater | ask | askLater | ask | askLater |  | "
               "ask | show,run | show | show,askLater"
            << State::Passed << station::Identities::Kept;
        QTest::newRow("a handset that keeps its identity is written while the record is away")
            << "recordAway open ok"
            << " | show,ask | show,run" << State::Detected << station::Identities::Kept;
        // In FromRecord mode, a handset answering while the record is away gets wait instead of
        // run, and is run only after recordBack.
        QTest::newRow("a handset that needs a number waits while the record is away, without a job")
            << "recordAway open ok due ok recordBack due ok"
            << " | show,ask | show,wait,askLater | ask | askLater |  | ask | show,run"
            << State::Detected << station::Identities::FromRecord;
        // A second hold while the record is away shows and asks later but does not repeat wait.
        QTest::newRow("a job tried again while the record is still away is not told twice")
            << "open ok recordAway held recordBack due ok recordAway held"
            << "show,ask | show,run |  | show,wait,askLater |  | ask | show,run |  | show,askLater"
            << State::Waiting << station::Identities::Kept;
        QTest::newRow("a waiting handset taken out is forgotten, the next one told again")
            << "recordAway open ok due quiet due quiet due ok"
            << " | show,ask | show,wait,askLater | ask | askLater | ask | show,askLater | ask | "
               "show,wait,askLater"
            << State::Waiting << station::Identities::FromRecord;
        QTest::newRow("a waiting handset whose adapter went waits again once it is back")
            << "recordAway open ok lost open"
            << " | show,ask | show,wait,askLater | show,openLater | show,ask" << State::Waiting
            << station::Identities::FromRecord;
        // A hold arriving while the adapter is gone yields wait without show, and the tile still
        // ends Waiting once the port reopens.
        QTest::newRow("a held job whose adapter went shows waiting once it is back")
            << "open ok lost held open"
            << "show,ask | show,run | show,openLater | wait | show,ask" << State::Waiting
            << station::Identities::Kept;
        // A hold with no job running yields nothing, both before the handset is placed and after
        // its job passed.
        QTest::newRow("a job held when none runs changes nothing")
            << "open held ok pass held"
            << "show,ask |  | show,run | show,askLater | " << State::Passed
            << station::Identities::Kept;
    }

    // Each row gets a fresh cradle, so rows cannot influence each other; the final state is
    // compared through station::stateName.
    void eachEventAnswersWhatTheStationMustDo() {
        QFETCH(QString, script);
        QFETCH(QString, actions);
        QFETCH(State, state);
        QFETCH(station::Identities, identities);
        station::Cradle cradle(identities);
        QCOMPARE(run(cradle, script), actions);
        QCOMPARE(station::stateName(cradle.tile().state), station::stateName(state));
    }

    // Each scenario gets its own cradle, so earlier scripts do not leak into later checks; only
    // the waiting case needs FromRecord.
    void theTileNamesTheHandsetAndWhatBecameOfIt() {
        station::Cradle cradle;
        run(cradle, QStringLiteral("open ok"));
        QCOMPARE(cradle.tile().identity, QStringLiteral("KRN11M000777"));
        run(cradle, QStringLiteral("write"));
        QCOMPARE(cradle.tile().wireTime, 1500ms);
        QCOMPARE(cradle.tile().identity, QStringLiteral("KRN11M000777"));
        run(cradle, QStringLiteral("pass"));
        // Only a passing end replaces the identity read from the handset with the one the job
        // reports.
        QCOMPARE(cradle.tile().identity, kGiven);
        QVERIFY(cradle.tile().reason.isEmpty());

        station::Cradle failing;
        run(failing, QStringLiteral("open ok fault"));
        QCOMPARE(failing.tile().reason, kFault);

        station::Cradle cutShort;
        run(cutShort, QStringLiteral("open ok lost open"));
        // A job cut short by the adapter keeps the read identity and takes station::kAdapterGone
        // as its reason.
        QCOMPARE(cutShort.tile().reason, station::kAdapterGone);
        QCOMPARE(cutShort.tile().identity, QStringLiteral("KRN11M000777"));

        station::Cradle waiting(station::Identities::FromRecord);
        run(waiting, QStringLiteral("recordAway open ok"));
        QCOMPARE(waiting.tile().identity, QStringLiteral("KRN11M000777"));

        station::Cradle unreadable;
        run(unreadable, QStringLiteral("open bad"));
        // Confirms that params::checkIdentityReply itself rejects the fixture reply, so the
        // unreadable case rests on the parser's verdict and not on the cradle alone.
        const auto checked = params::checkIdentityReply(kUnreadableReply);
        QVERIFY(std::holds_alternative<params::ReplyProblem>(checked));
        QCOMPARE(unreadable.tile().reason, QStringLiteral("Keine gültige Seriennummer"));
        // With no readable reply, there is no identity to show.
        QVERIFY(unreadable.tile().identity.isEmpty());
    }
};

// Runs the tests with a core application and no GUI.
QTEST_GUILESS_MAIN(CradleTest)
#include "tst_cradle.moc"
