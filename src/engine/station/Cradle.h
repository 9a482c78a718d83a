#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>
#include <optional>
#include <variant>
#include <vector>

// One cradle of the station, as a machine without I/O: the port under it
// opens or goes, "P?" is answered or not, a job on the handset ends. It
// answers what the owner must do (ask, ask again later, open the port again
// later, run the job on the handset that answered, tell what became of a
// handset or an adapter) and keeps what the tile shows. No port, no timer and
// no clock inside, so tables and a fuzzer drive it.
//
// A handset that answers is a handset placed: the job runs on it at once.
// Afterwards the cradle goes on asking, shows the result for as long as the
// handset answers and runs the job again only once the handset has been
// silent for kSilentAsksForTakenOut asks in a row, so a handset left in its
// cradle, one with a loose contact, or one whose adapter was unplugged for a
// moment, is never written twice.
//
// While the production record is away, a handset whose job cannot do without
// it (a number to take, or a begun row that no file takes) waits in its
// cradle untouched: the cradle goes on asking, so a handset taken out is
// forgotten, and runs the job once the record is back.
namespace station {

// At 4800 baud "P?" in its frame takes 8 ms on the line and a handset's reply
// about 85 ms. An empty cradle is asked about once a second (the ask's reply
// time and the gap after it), so a handset placed starts within a second and
// eight idle cradles keep each line busy for under 1 % of the time.
inline constexpr std::chrono::milliseconds kAskTimeout{500};
inline constexpr std::chrono::milliseconds kAskGap{500};
// An adapter unplugged is looked for again this often.
inline constexpr std::chrono::milliseconds kReopenGap{1000};
inline constexpr int kSilentAsksForTakenOut = 2;
// The reason a job shows whose adapter went while it ran, until its end is
// told.
inline const QString kAdapterGone = QStringLiteral("Adapter entfernt");
// What a waiting handset's tile and its line say.
inline const QString kWaitingForRecord =
    QStringLiteral("Protokoll nicht erreichbar – Gerät bitte liegen lassen");

// Where the job's identities come from: a handset keeps its own
// (Kennung=behalten), or gets a number the record gives (Kennung=naechste),
// which no file stands in for while the record is away.
enum class Identities { Kept, FromRecord };

enum class State {
    NoAdapter, // the port cannot be opened, or its device went away
    Empty,     // nothing answers
    Detected,  // a handset answered; its job is starting
    Writing,   // the job's record is going out
    Waiting,   // the record is away: the handset waits, untouched, until it is back
    Passed,    // the job went through; the handset is still in its cradle
    Failed,    // the job failed, or the handset's answer could not be read
};

const char* stateName(State state);

// What the tile shows.
struct Tile {
    State state = State::NoAdapter;
    QString identity; // the one given (Passed), or read (Detected, Writing, Waiting, Failed)
    QString reason;   // Failed: why, as the windows say it
    std::chrono::milliseconds wireTime{0}; // Writing: how long the record takes on the line
    bool operator==(const Tile&) const = default;
};

// Events.
struct PortOpened {};
struct PortFailed {
    QString why; // as the port says it, naming its device
};
struct PortLost {}; // its device went away
struct AskDue {};   // the AskLater delay is over
struct Answered {
    QByteArray reply; // the whole reply to "P?"
};
struct Silent {}; // "P?" got no reply within kAskTimeout
struct WritingStarted {
    std::chrono::milliseconds wireTime;
};
struct JobEnded {
    bool passed = false;
    QString identity; // the identity given, or the one the handset had
    QString reason;   // when it failed
};
// The job ended before it touched the handset: no record took its begun row,
// or the record could not give it a number.
struct JobHeld {};
// The record can take no rows and give no numbers now, or can again; told to
// every cradle.
struct RecordAway {};
struct RecordBack {};

// A failed handset as the tiles, the list of events and krn-pp's lines say
// it: "Fehler – Abgelehnt".
QString failedText(const QString& reason);
// What became of a handset, after its identity on a line: "fertig" or
// failedText().
QString resultText(const JobEnded& ended);

using Event = std::variant<PortOpened, PortFailed, PortLost, AskDue, Answered, Silent,
                           WritingStarted, JobEnded, JobHeld, RecordAway, RecordBack>;

// Actions, to be carried out in order.
struct Ask {}; // send "P?", feed Answered or Silent
struct AskLater {
    std::chrono::milliseconds delay;
};
// Open the port after the delay and feed PortOpened or PortFailed.
struct OpenLater {
    std::chrono::milliseconds delay;
};
struct RunJob {
    QByteArray identityReply; // as the handset answered, already checked
};
// A handset placed that gets no job (its identity cannot be read): told as
// a job's end would be, once per placing.
struct TellEnded {
    JobEnded ended;
};
// The adapter under the port is missing, or back: told once each time it goes
// and comes, however often it is looked for meanwhile, and again only when
// the reason changes (an adapter plugged in whose device may not be opened).
struct AdapterMissing {
    QString why;
};
struct AdapterBack {};
// A handset that waits for the record: told once per placing, however often
// its job is tried meanwhile.
struct TellWaiting {
    QString identity;
};
struct ShowTile {}; // tile() has changed

using Action = std::variant<Ask, AskLater, OpenLater, RunJob, TellEnded, AdapterMissing,
                            AdapterBack, TellWaiting, ShowTile>;
using Actions = std::vector<Action>;

class Cradle {
public:
    explicit Cradle(Identities identities = Identities::Kept) : identities_(identities) {}

    // The port is opened by the owner first; its outcome is the first event.
    Actions feed(const Event& event);

    const Tile& tile() const { return tile_; }
    bool asking() const { return asking_; }

private:
    Actions portOpened();
    Actions portFailed(const QString& why);
    Actions portLost();
    Actions askDue();
    Actions answered(const QByteArray& reply);
    Actions silent();
    Actions writingStarted(std::chrono::milliseconds wireTime);
    Actions jobEnded(const JobEnded& ended);
    Actions jobHeld();
    // The handset `identity` waits for the record, asked on meanwhile.
    Actions wait(const QString& identity);
    Actions show(Tile tile, Actions then);
    bool jobRunning() const {
        return tile_.state == State::Detected || tile_.state == State::Writing;
    }

    Identities identities_;
    Tile tile_;
    bool asking_ = false;
    bool recordAway_ = false;
    // The handset placed now has been told waiting.
    bool waitingTold_ = false;
    // An AskLater is under way: any other AskDue is stale.
    bool waiting_ = false;
    int silentAsks_ = 0;
    // The reason told for the adapter missing now.
    std::optional<QString> missingTold_;
    // A job ran when the adapter went; its end is yet to be told.
    bool jobCutShort_ = false;
    // What the cradle showed when its adapter went, shown again once it is
    // back; a job cut short by it shows kAdapterGone until its end is told.
    Tile beforeTheAdapterWent_{State::Empty, {}, {}, {}};
};

} // namespace station
