#pragma once

#include "engine/record/ChartData.h"
#include "engine/record/Location.h"
#include "engine/record/Row.h"
#include "engine/record/Summary.h"

#include <QDate>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QSqlDatabase;

// The production record: an SQLite file that every krn-pp run and the window
// tool add a row to, one per handset, so the line can say afterwards which
// handset got which set. Many processes write the same file at once: a writer
// waits up to 5 s for another, and a transaction that still finds the file
// busy is tried again a few times after a short pause. A row that add()
// accepted is committed to the file when it returns.
//
// A whole line may keep one record in a PostgreSQL database instead, the same
// layout through Qt's QPSQL driver; the stations then write to it at once. A
// server that does not answer within 5 s counts as unreachable.
//
// The record carries the version of its layout. A file's writer migrates an
// older one, a server's owner with upgrade(); a writer refuses a newer one,
// a reader reads what it knows of it. The SQL is plain (TEXT
// and INTEGER columns, no functions of one database), so both databases run
// the same statements; only the connection set-up differs.
namespace record {

inline constexpr int kSchemaVersion = 2;

// What a connection may do. A reader never writes: it opens a read-only file
// or works with a database role that may only read, accepts a newer layout
// and reads what it knows of it. A writer (a station) only adds rows and
// reads; it migrates its own file, but a server's layout only on upgrade().
enum class Access { Read, Write };

struct RowFilter {
    // A part of the identity before or after the run, upper or lower case:
    // "KRN11B000123" finds that handset, "000123" also finds it under another
    // option letter (a run that changed it shows up once, not twice). Empty:
    // every handset.
    QString serial;
    // Rows from the start of this day on, in local time (the day of the line
    // that reads the record, not UTC's). Nothing: from the first row on.
    std::optional<QDate> since;
    // Rows up to the end of this local day. Nothing: up to the last row.
    std::optional<QDate> until;
};

// Where a page of runs ends; the next page starts after it. The time as
// the record keeps it.
struct RunKey {
    QString time;
    QString id;

    friend bool operator==(const RunKey&, const RunKey&) = default;
};

// Runs read, oldest first (those of one millisecond by id), and where they
// end; or a German message naming the record.
struct RunsPage {
    QList<Row> rows;
    std::optional<RunKey> last;
    QString problem;
};

struct CountedRuns {
    qint64 runs = 0;
    QString problem;
};

// Asked between the steps of a long read; false ends it as cancelled.
using StillWanted = std::function<bool()>;

// The figures per local day that has runs, oldest first; or a German
// message naming the record.
struct ReadSummary {
    QList<DaySummary> days;
    QString problem;
    bool cancelled = false;
};

struct ReadChart {
    ChartData chart;
    QString problem;
    bool cancelled = false;
};

class ProductionRecord;

// How many rows a copy added, or a German message naming the record that
// failed (`sourceFailed`: the one copied from).
struct CopiedRows {
    int added = 0;
    QString problem;
    bool sourceFailed = false;
};

// The line's numbers for one option: "KRN11" + option + six digits, from
// `first` to `last`. A setting of the record, kept as rows like the rest:
// the latest row for an option holds.
struct NumberRange {
    QChar option;
    int first = 0;
    int last = 999999;

    friend bool operator==(const NumberRange&, const NumberRange&) = default;
};

// The identity given, or a German message: the range is used up or not set,
// or the record failed (`recordFailed`: a station waits for it to come back).
struct TakenNumber {
    QString identity;
    QString problem;
    bool recordFailed = false;
};

// The ranges set, one per option, or a German message naming the record.
struct ReadRanges {
    QList<NumberRange> ranges;
    QString problem;
};

// How far a range is used: the numbers of it taken, and the number the next
// run gets (nothing when the range is used up).
struct RangeUse {
    NumberRange range;
    int taken = 0;
    std::optional<int> next;
};

struct ReadRangeUses {
    QList<RangeUse> uses;
    QString problem;
};

// Whether the record gave an identity out, or a German message naming the
// record.
struct TakenCheck {
    bool taken = false;
    QString problem;
};

// The run that last gave an identity to a handset (status 0, identity after
// the run, a handset that carried another identity before), if any; or a
// German message naming the record.
struct GivenIdentity {
    std::optional<Row> run;
    QString problem;
};

// What a run is told when its option has no range, or when the range is used
// up.
QString noRangeMessage(QChar option);
QString usedUpMessage(const NumberRange& range);

// Hears what an opening writer has to say before it takes long: indexes
// built over a large record.
using Notice = std::function<void(const QString& message)>;

// The open record, or a German message naming the record.
struct OpenedRecord {
    std::unique_ptr<ProductionRecord> record;
    QString refusal;
};

// One connection to the file or server, used from the thread that opened it.
// Any number may be open in one process, to the same record or to others. A
// connection to a server that broke stays broken: open the record again.
class ProductionRecord {
public:
    // ~/.local/share/KRN/produktion.sqlite ($XDG_DATA_HOME/KRN); makes the
    // folder.
    static QString defaultPath();

    // Opens the file; a writer makes it and its tables when they are missing
    // and checks it can be written, so a caller can refuse a run before it
    // touches a handset. A reader opens it read-only and refuses a missing one. Refused: a file
    // that is no database or another program's, one that cannot be read or written, or one of a
    // newer layout version. Text with "://" is a server's address (see parseLocation), as a
    // settings file may give it.
    static OpenedRecord open(const QString& path, Access access = Access::Write,
                             const Notice& notice = {});
    // The same for a file or a database on a server. The messages name a
    // server as postgresql://USER@HOST:PORT/DB; the password comes from
    // PGPASSWORD or ~/.pgpass and is never part of them. A writer refuses a
    // layout it cannot add to (newer, or a server's older one) with both
    // versions named; a reader never creates, migrates or writes anything.
    static OpenedRecord open(const Location& location, Access access = Access::Write,
                             const Notice& notice = {});
    // Creates a server's layout or migrates it to this version and builds
    // the readers' indexes, as its owner: stations that may only add and
    // read cannot. A file's writer does this itself.
    static OpenedRecord upgrade(const Location& location, const Notice& notice = {});

    ~ProductionRecord();
    ProductionRecord(const ProductionRecord&) = delete;
    ProductionRecord& operator=(const ProductionRecord&) = delete;

    // The file's full path, or the server's address as messages show it.
    QString path() const { return path_; }
    // The connection's socket to the server; -1 for a file.
    int socket() const;

    // Commits the row, begun, completion or whole; empty on success, else a
    // German message naming the record. A row without id or time, or with an
    // id already stored, is refused.
    QString add(const Row& row) const;
    // Commits the rows in one transaction, all of them or none, with the
    // checks of add() for each: one commit costs a file's sync once, however
    // many rows it carries.
    QString add(const QList<Row>& rows) const;

    // The record's runs, one row each: a completed run as its completion
    // row, a begun row without completion as that row with the outcome
    // kInterruptedOutcome and the status kInterruptedStatus. Every reader
    // below costs what it shows, not what the record holds: the runs come
    // in order from the index production_runs, the figures are counted by
    // the database from its indexes, and a handset's rows are found through
    // its identity.

    // Hands every run the filter lets through to `each`, oldest first,
    // until `each` returns false. The runs are read in pages within one
    // read transaction, so they are those of one moment however long the
    // reading takes. Empty, or a German message naming the record.
    QString eachRun(const RowFilter& filter, const std::function<bool(const Row&)>& each) const;
    // At most `limit` runs after `after` (from the first without it).
    RunsPage runsAfter(const RowFilter& filter, const std::optional<RunKey>& after,
                       int limit) const;
    CountedRuns countRuns(const RowFilter& filter) const;
    // The figures of every local day with runs: one statement per day over
    // the indexes, so nothing is held but the days.
    ReadSummary summary(const RowFilter& filter, const StillWanted& stillWanted = {}) const;
    // The runs of the filter's days by outcome per hour (per day for more
    // than two days); the filter must name both ends.
    ReadChart chart(const RowFilter& filter, const StillWanted& stillWanted = {}) const;

    // Adds to `target` the rows of this record it does not hold yet, costing
    // what is new since the last copy to that target, not what either holds:
    // a station that worked without its server catches up, and a second
    // copy, or one that runs at the same time, adds nothing twice. The rows
    // go over in batches, each committed with a mark of how far it got, so a
    // copy that breaks off is taken up where it stopped; `added` counts what
    // was committed, also when a later batch failed.
    CopiedRows copyMissingTo(const ProductionRecord& target) const;

    // Takes the next free number of the option's range for the run `runId`,
    // in one transaction that a unique key guards, so no two stations that
    // share the record ever get the same one.
    TakenNumber takeNextNumber(QChar option, const QString& runId) const;
    // Keeps a taken number as spoiled, with why: it is never given again.
    QString spoilNumber(const QString& identity, const QString& why) const;
    // Whether the record gave this identity out (taken, spoiled or not).
    TakenCheck wasTaken(const QString& identity) const;
    QString setRange(const NumberRange& range) const;
    ReadRanges ranges() const;
    ReadRangeUses rangeUses() const;
    GivenIdentity whereGiven(const QString& identity) const;

private:
    ProductionRecord(const Location& location, Access access, Notice notice);

    // Empty when the record is ready for rows.
    QString connect();
    bool interruptedWrite() const;
    QString recoverInterruptedWrite();
    QString connectFile();
    QString connectServer();
    QString prepare();
    QString prepareReader();
    QString prepareFileWriter();
    QString prepareServerWriter();
    QString createOrMigrate();
    // Empty when this connection may add rows.
    QString writeRefusal() const;
    QSqlDatabase database() const;
    // `pattern` with the file's full path or the server's address for %1 and
    // `reason` for %2.
    QString message(const QString& pattern, const QString& reason) const;

    Location location_;
    Access access_ = Access::Write;
    // The layout version found; a reader may find a newer or an older one.
    int version_ = kSchemaVersion;
    QString path_;
    QString connectionName_;
    Notice notice_;
};

} // namespace record
