// A year of the production record read back: 4 million rows (two a run,
// see YearOfRuns.h) added through the record's own writer to an SQLite file
// and to a PostgreSQL server of the benchmark's own, then every reader of
// `krn-pp records` timed as a child process, with its peak memory, against
// the database's own shell (sqlite3, psql) doing the same work in the same
// run. Children run with TZ=Europe/Berlin, so the local days have their
// summer time.
//
//   bench_history [--rows N] [--keep DIR] [--krn-pp PATH] [--only sqlite|postgres]
//                 [--readers csv,summary,serial,xlsx,since,copy]
//
// --keep DIR keeps the records (DIR/sqlite, DIR/postgres) and takes them up
// again on the next run when they hold the same number of rows, so a record
// is loaded once for a comparison of two builds of krn-pp (--krn-pp PATH;
// by default the one built with the benchmark). Before the readers, the
// krn-pp under test runs `records --upgrade` on the record, which builds the
// readers' indexes the first time (and finds nothing to do later, or with an
// older krn-pp), and its time is shown. Each reader is timed once: these are
// minutes, not microseconds.

#include "BenchSupport.h"
#include "PostgresServer.h"
#include "YearOfRuns.h"

#include "engine/record/Location.h"
#include "engine/record/ProductionRecord.h"
#include "engine/record/Row.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <functional>
#include <optional>

namespace {

constexpr qsizetype kBatchRows = 20'000;
const QStringList kReaderKeys = {QStringLiteral("csv"),    QStringLiteral("summary"),
                                 QStringLiteral("serial"), QStringLiteral("xlsx"),
                                 QStringLiteral("since"),  QStringLiteral("copy")};

struct Options {
    qint64 rows = 4'000'000;
    QString keep;
    QString krnPp = QStringLiteral(KRN_PP_CLI_PATH);
    QStringList databases = {QStringLiteral("sqlite"), QStringLiteral("postgres")};
    QStringList readers = kReaderKeys;
};

// Thrown, so that the server is stopped and the folders are removed on the
// way out.
struct Failure {
    QString text;
};

[[noreturn]] void fail(const QString& text) {
    throw Failure{text};
}

// Ctrl-C or SIGTERM reach the children too (the server runs in a session of
// its own); the benchmark stops after the batch or the reader under way.
volatile std::sig_atomic_t stopSignal = 0;

void noteStop(int signal) {
    stopSignal = signal;
}

void stopWhenAsked() {
    if (stopSignal != 0)
        fail(QStringLiteral("stopped by signal %1").arg(stopSignal));
}

Options parse(const QCoreApplication& application) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("A year of the production record read by krn-pp and by the databases' "
                       "own shells."));
    parser.addHelpOption();
    const QCommandLineOption rows(QStringLiteral("rows"), QStringLiteral("Rows of the record."),
                                  QStringLiteral("N"));
    const QCommandLineOption keep(QStringLiteral("keep"),
                                  QStringLiteral("Keep the records here and take them up again."),
                                  QStringLiteral("DIR"));
    const QCommandLineOption krnPp(QStringLiteral("krn-pp"), QStringLiteral("The krn-pp to time."),
                                   QStringLiteral("PATH"));
    const QCommandLineOption only(QStringLiteral("only"),
                                  QStringLiteral("One database: sqlite or postgres."),
                                  QStringLiteral("DATABASE"));
    const QCommandLineOption readers(
        QStringLiteral("readers"), QStringLiteral("Some readers: %1.").arg(kReaderKeys.join(u',')),
        QStringLiteral("LIST"));
    parser.addOptions({rows, keep, krnPp, only, readers});
    parser.process(application);

    Options options;
    if (parser.isSet(rows))
        options.rows = parser.value(rows).toLongLong();
    if (options.rows < 2)
        fail(QStringLiteral("--rows wants a number of at least 2"));
    options.keep = parser.value(keep);
    if (parser.isSet(krnPp))
        options.krnPp = parser.value(krnPp);
    if (parser.isSet(only))
        options.databases = {parser.value(only)};
    if (parser.isSet(readers))
        options.readers = parser.value(readers).split(u',');
    for (const QString& database : options.databases) {
        if (database != QLatin1String("sqlite") && database != QLatin1String("postgres"))
            fail(QStringLiteral("--only takes sqlite or postgres"));
    }
    for (const QString& reader : options.readers) {
        if (!kReaderKeys.contains(reader))
            fail(QStringLiteral("no reader %1; there are %2").arg(reader, kReaderKeys.join(u',')));
    }
    return options;
}

QString cpuModel() {
    QFile info(QStringLiteral("/proc/cpuinfo"));
    if (!info.open(QIODevice::ReadOnly))
        return QStringLiteral("unknown CPU");
    for (const QByteArray& line : info.readAll().split('\n')) {
        if (line.startsWith("model name"))
            return QString::fromLatin1(line.mid(line.indexOf(':') + 1).trimmed());
    }
    return QStringLiteral("unknown CPU");
}

// The machine, its load now, and what is timed.
void printMachine(const Options& options) {
    double load[3] = {0, 0, 0};
    getloadavg(load, 3);
    std::printf("%lld rows; krn-pp %s; %ld cores, %s; load average %.2f %.2f %.2f\n",
                static_cast<long long>(options.rows), qUtf8Printable(options.krnPp),
                sysconf(_SC_NPROCESSORS_ONLN), qUtf8Printable(cpuModel()), load[0], load[1],
                load[2]);
}

double megabytes(qint64 bytes) {
    return double(bytes) / (1024.0 * 1024.0);
}

QString sizeText(qint64 bytes) {
    if (bytes < 1024 * 1024)
        return QStringLiteral("%1 kB").arg(double(bytes) / 1024, 0, 'f', 1);
    return QStringLiteral("%1 MB").arg(megabytes(bytes), 0, 'f', 1);
}

qint64 folderBytes(const QString& folder) {
    qint64 bytes = 0;
    QDirIterator files(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext())
        bytes += QFileInfo(files.next()).size();
    return bytes;
}

struct Size {
    qint64 lines = 0;
    qint64 bytes = 0;
};

Size sizeOf(const QString& path) {
    QFile file(path);
    Size size;
    if (!file.open(QIODevice::ReadOnly))
        return size;
    QByteArray chunk(1 << 20, Qt::Uninitialized);
    for (qint64 read = 0; (read = file.read(chunk.data(), chunk.size())) > 0;) {
        size.lines += chunk.first(read).count('\n');
        size.bytes += read;
    }
    return size;
}

double secondsSince(const QElapsedTimer& clock) {
    return double(clock.nsecsElapsed()) / 1e9;
}

// "<rows> <database>" in a folder whose record is complete.
QString markPath(const QString& folder) {
    return folder + QStringLiteral("/made");
}

struct Mark {
    qint64 rows = 0;
    QString database;
};

std::optional<Mark> readMark(const QString& folder) {
    QFile file(markPath(folder));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QStringList words = QString::fromUtf8(file.readAll()).split(u' ');
    return Mark{words.value(0).toLongLong(), words.value(1).trimmed()};
}

void writeMark(const QString& folder, const Mark& mark) {
    QFile file(markPath(folder));
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(QStringLiteral("%1 %2\n").arg(mark.rows).arg(mark.database).toUtf8()) < 0)
        fail(QStringLiteral("cannot write %1").arg(markPath(folder)));
}

// The mark of a record in `folder` of `rows` rows; any other record there is
// removed, so the folder is ready for a new one.
std::optional<Mark> keptRecord(const QString& folder, qint64 rows) {
    const std::optional<Mark> mark = readMark(folder);
    if (mark && mark->rows == rows)
        return mark;
    QDir(folder).removeRecursively();
    if (!QDir().mkpath(folder))
        fail(QStringLiteral("cannot make %1").arg(folder));
    return std::nullopt;
}

// Adds the year's rows through the record's own writer, kBatchRows to a
// transaction; the record's message when it refused.
QString loadYear(const record::Location& location, qint64 rows) {
    const record::OpenedRecord opened = record::ProductionRecord::open(location);
    if (!opened.record)
        return opened.refusal;
    bench::YearOfRuns year(rows);
    QElapsedTimer clock;
    clock.start();
    qint64 added = 0;
    qint64 toldTenths = 0;
    for (QList<record::Row> batch = year.next(kBatchRows); !batch.isEmpty();
         batch = year.next(kBatchRows)) {
        stopWhenAsked();
        if (const QString problem = opened.record->add(batch); !problem.isEmpty())
            return problem;
        added += batch.size();
        if (added * 10 / rows > toldTenths) {
            toldTenths = added * 10 / rows;
            std::fprintf(stderr, "  %lld of %lld rows, %.0f s\n", static_cast<long long>(added),
                         static_cast<long long>(rows), secondsSince(clock));
        }
    }
    return {};
}

void printLoad(const QString& what, double seconds, qint64 rows) {
    std::printf("%s: %lld rows in %.0f s (%.0f rows/s)\n", qUtf8Printable(what),
                static_cast<long long>(rows), seconds, double(rows) / seconds);
    std::fflush(stdout);
}

struct Command {
    QString program;
    QStringList arguments;
};

// CSV with a header line, or plain lines of the rows alone; or CSV read from
// the table alone, whatever indexes it has.
enum class Shape { Csv, Lines, TableCsv };

// A database as the benchmark reaches it: krn-pp by its location, the
// database's own shell by a command.
struct Database {
    QString title;
    QString location;
    QString shellName;
    std::function<Command(const QString& select, Shape)> shell;
    // Rows (not runs) per local day, passed and failed: a plain GROUP BY
    // over the table, which the summary's indexes are to beat.
    QString summarySelect;
};

Database fileDatabase(const QString& path) {
    return {QStringLiteral("SQLite file %1").arg(path), path, QStringLiteral("sqlite3"),
            [path](const QString& select, Shape shape) {
                QStringList arguments = {QStringLiteral("-readonly"), QStringLiteral("-bail")};
                if (shape != Shape::Lines)
                    arguments << QStringLiteral("-csv") << QStringLiteral("-header");
                return Command{QStringLiteral("sqlite3"), arguments << path << select};
            },
            // NOT INDEXED: SQLite would answer it from the readers' covering
            // index as soon as the record has one.
            QStringLiteral("SELECT date(time_utc, 'localtime') AS day, count(*), "
                           "sum(exit_status = 0), sum(exit_status <> 0) FROM production "
                           "NOT INDEXED GROUP BY day ORDER BY day")};
}

// psql over TCP with the password, as krn-pp reaches the server. COPY streams
// the rows; a plain SELECT would be held whole in psql's memory first.
Database serverDatabase(const PostgresServer& server, const QString& database) {
    const QStringList connection = {QStringLiteral("-X"), QStringLiteral("-q"),
                                    QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"),
                                    QStringLiteral("-h"), QStringLiteral("127.0.0.1"),
                                    QStringLiteral("-p"), QString::number(server.port()),
                                    QStringLiteral("-U"), PostgresServer::user(),
                                    QStringLiteral("-d"), database};
    return {QStringLiteral("PostgreSQL server %1").arg(server.address(database)),
            server.address(database), QStringLiteral("psql"),
            [connection](const QString& select, Shape shape) {
                // The table alone: no index scan of any kind for this session.
                const QStringList tableOnly = {
                    QStringLiteral("-c"),
                    QStringLiteral("SET enable_indexscan = off; SET enable_indexonlyscan = off; "
                                   "SET enable_bitmapscan = off")};
                const QStringList query =
                    shape == Shape::Lines
                        ? QStringList{QStringLiteral("-A"), QStringLiteral("-t"),
                                      QStringLiteral("-c"), select}
                        : QStringList{
                              QStringLiteral("-c"),
                              QStringLiteral("COPY (%1) TO STDOUT WITH (FORMAT csv, HEADER)")
                                  .arg(select)};
                return Command{QStringLiteral("psql"),
                               connection + (shape == Shape::TableCsv ? tableOnly : QStringList()) +
                                   query};
            },
            QStringLiteral("SELECT (time_utc::timestamptz AT TIME ZONE 'Europe/Berlin')::date AS "
                           "day, count(*), sum((exit_status = 0)::int), "
                           "sum((exit_status <> 0)::int) FROM production GROUP BY day ORDER BY "
                           "day")};
}

// The runs as `krn-pp records` lists them, in its CSV's columns: a begun row
// only while no completion names it, and then as interrupted. Asked as
// krn-pp asks it: a completion carries its begun row's time, so only that
// millisecond is looked at.
QString runsSelect(const QString& condition) {
    return QStringLiteral(
               "SELECT time_utc AS time, host, user_name AS \"user\", program, command, port, "
               "device, adapter_serial, identity_before, identity_after, file_name AS file, "
               "file_sha256, record_sent AS record, "
               "CASE WHEN begun = 1 THEN '%1' ELSE outcome END AS outcome, "
               "CASE WHEN begun = 1 THEN %2 ELSE exit_status END AS status, duration_ms, id "
               "FROM production AS p WHERE (p.begun = 0 OR NOT EXISTS "
               "(SELECT 1 FROM production AS c WHERE c.time_utc = p.time_utc AND "
               "c.begun_id = p.id))%3 "
               "ORDER BY time_utc, id")
        .arg(QLatin1String(record::kInterruptedOutcome))
        .arg(record::kInterruptedStatus)
        .arg(condition);
}

// How the output shows the work done: its lines, the size of the file the
// reader wrote, or the rows krn-pp says it copied.
enum class Work { Lines, File, Copied };

struct Reader {
    QString key;
    QString title;
    QStringList arguments;
    std::optional<Command> shell;
    Work work = Work::Lines;
    QString file;
};

// A reader whose rows the shell prints alike.
Reader listing(const QString& key, const QString& title, const QStringList& arguments,
               const Command& shell) {
    return {key, title, arguments, shell, Work::Lines, {}};
}

// A reader that writes `file`, which the shell has no equal of.
Reader writing(const QString& key, const QString& title, const QStringList& arguments, Work work,
               const QString& file) {
    return {key, title, arguments, std::nullopt, work, file};
}

QList<Reader> readersOf(const Database& db, qint64 rows, const QString& scratch) {
    const QString identity = bench::YearOfRuns::searchedIdentity(rows);
    const QString digits = identity.right(6);
    const QDate lastQuarter(bench::YearOfRuns::kYear, 10, 1);
    const QDate lastDay = bench::YearOfRuns::workingDays().last();
    const QString since = lastDay.toString(Qt::ISODate);
    const QString workbook = scratch + QStringLiteral("/workbook/records.xlsx");
    const QString copy = scratch + QStringLiteral("/copy/produktion.sqlite");
    const QString equal =
        QStringLiteral(" AND (identity_before = '%1' OR identity_after = '%1')").arg(identity);
    const QString containing =
        QStringLiteral(" AND (identity_before LIKE '%%1%' OR identity_after LIKE '%%1%')")
            .arg(digits);
    const QString fromDay = QStringLiteral(" AND time_utc >= '%1'")
                                .arg(record::timeText(lastDay.startOfDay(Qt::LocalTime)));
    return {
        listing(QStringLiteral("csv"), QStringLiteral("records --csv"), {QStringLiteral("--csv")},
                db.shell(runsSelect({}), Shape::Csv)),
        listing(QStringLiteral("summary"), QStringLiteral("records --summary"),
                {QStringLiteral("--summary")}, db.shell(db.summarySelect, Shape::TableCsv)),
        listing(QStringLiteral("serial"), QStringLiteral("records --serial ") + identity,
                {QStringLiteral("--serial"), identity}, db.shell(runsSelect(equal), Shape::Lines)),
        listing(QStringLiteral("serial"), QStringLiteral("records --serial ") + digits,
                {QStringLiteral("--serial"), digits},
                db.shell(runsSelect(containing), Shape::Lines)),
        writing(QStringLiteral("xlsx"),
                QStringLiteral("records --since %1 --xlsx").arg(lastQuarter.toString(Qt::ISODate)),
                {QStringLiteral("--since"), lastQuarter.toString(Qt::ISODate),
                 QStringLiteral("--xlsx"), workbook},
                Work::File, workbook),
        listing(QStringLiteral("since"), QStringLiteral("records --since ") + since,
                {QStringLiteral("--since"), since}, db.shell(runsSelect(fromDay), Shape::Lines)),
        writing(QStringLiteral("copy"), QStringLiteral("records --copy-to (an empty file)"),
                {QStringLiteral("--copy-to"), copy}, Work::Copied, copy),
    };
}

struct Timed {
    QString reader;
    bench::ChildRun krnPp;
    QString krnPpWork;
    std::optional<bench::ChildRun> shell;
    QString shellWork;
};

QString workDone(const Reader& reader, const QString& output) {
    switch (reader.work) {
    case Work::File:
        return sizeText(QFileInfo(reader.file).size());
    case Work::Copied: {
        QFile said(output);
        said.open(QIODevice::ReadOnly);
        return QStringLiteral("%1 rows copied")
            .arg(QString::fromUtf8(said.readLine()).section(u' ', 0, 0));
    }
    case Work::Lines:
        break;
    }
    const Size size = sizeOf(output);
    return QStringLiteral("%1 lines, %2").arg(size.lines).arg(sizeText(size.bytes));
}

Timed timeReader(const Reader& reader, const Database& db, const Options& options,
                 const QString& scratch) {
    const QString output = scratch + QStringLiteral("/output");
    // A file a reader writes has a folder of its own, removed with it.
    const QString folder = reader.file.isEmpty() ? QString() : QFileInfo(reader.file).path();
    if (!folder.isEmpty())
        QDir().mkpath(folder);
    std::fprintf(stderr, "  %s\n", qUtf8Printable(reader.title));
    Timed timed;
    timed.reader = reader.title;
    timed.krnPp = bench::runTimed(
        options.krnPp,
        QStringList{QStringLiteral("records"), QStringLiteral("--record"), db.location} +
            reader.arguments,
        output);
    timed.krnPpWork = timed.krnPp.status == 0 ? workDone(reader, output) : QStringLiteral("—");
    if (!folder.isEmpty())
        QDir(folder).removeRecursively();
    if (reader.shell) {
        timed.shell = bench::runTimed(reader.shell->program, reader.shell->arguments, output);
        timed.shellWork = timed.shell->status == 0 ? workDone(reader, output) : QStringLiteral("—");
    }
    QFile::remove(output);
    return timed;
}

QString seconds(const bench::ChildRun& run) {
    if (run.status != 0)
        return QStringLiteral("status %1: %2").arg(run.status).arg(run.lastErrorLine);
    return QString::number(run.seconds, 'f', 2);
}

QString peak(const bench::ChildRun& run) {
    return run.status == 0 ? QString::number(run.peakMegabytes, 'f', 0) : QStringLiteral("—");
}

QString ratio(const Timed& timed) {
    if (!timed.shell || timed.krnPp.status != 0 || timed.shell->status != 0)
        return QStringLiteral("—");
    return QString::number(timed.krnPp.seconds / timed.shell->seconds, 'f', 2);
}

void printTable(const Database& db, const QList<Timed>& all) {
    std::printf("\n| reader | krn-pp s | krn-pp peak MB | %s s | %s peak MB | "
                "krn-pp / %s | krn-pp output | %s output |\n",
                qUtf8Printable(db.shellName), qUtf8Printable(db.shellName),
                qUtf8Printable(db.shellName), qUtf8Printable(db.shellName));
    std::printf("|---|--:|--:|--:|--:|--:|---|---|\n");
    const QString none = QStringLiteral("—");
    for (const Timed& timed : all)
        std::printf("| `%s` | %s | %s | %s | %s | %s | %s | %s |\n", qUtf8Printable(timed.reader),
                    qUtf8Printable(seconds(timed.krnPp)), qUtf8Printable(peak(timed.krnPp)),
                    qUtf8Printable(timed.shell ? seconds(*timed.shell) : none),
                    qUtf8Printable(timed.shell ? peak(*timed.shell) : none),
                    qUtf8Printable(ratio(timed)), qUtf8Printable(timed.krnPpWork),
                    qUtf8Printable(timed.shell ? timed.shellWork : none));
    std::printf("\n");
    std::fflush(stdout);
}

// Whether every child ended with status 0.
// The readers' indexes, as the record's writer or owner builds them once
// after an update of krn-pp; an older krn-pp finds nothing to do.
void upgrade(const Database& db, const Options& options) {
    const bench::ChildRun run =
        bench::runTimed(options.krnPp,
                        {QStringLiteral("records"), QStringLiteral("--upgrade"),
                         QStringLiteral("--record"), db.location},
                        QStringLiteral("/dev/null"));
    if (run.status != 0)
        fail(QStringLiteral("records --upgrade: %1").arg(run.lastErrorLine));
    std::printf("%s: records --upgrade in %.1f s\n", qUtf8Printable(db.shellName), run.seconds);
}

bool timeReaders(const Database& db, const Options& options, const QString& scratch) {
    upgrade(db, options);
    QList<Timed> all;
    for (const Reader& reader : readersOf(db, options.rows, scratch)) {
        if (options.readers.contains(reader.key))
            all.append(timeReader(reader, db, options, scratch));
        stopWhenAsked();
    }
    std::printf("\n### %s\n\n", qUtf8Printable(db.title));
    printMachine(options);
    printTable(db, all);
    return std::all_of(all.begin(), all.end(), [](const Timed& timed) {
        return timed.krnPp.status == 0 && (!timed.shell || timed.shell->status == 0);
    });
}

bool benchFile(const Options& options, const QString& work, const QString& scratch) {
    const QString folder = work + QStringLiteral("/sqlite");
    const QString path = folder + QStringLiteral("/produktion.sqlite");
    std::fprintf(stderr, "SQLite file %s\n", qUtf8Printable(path));
    if (keptRecord(folder, options.rows)) {
        std::printf("SQLite: kept from an earlier run in %s\n", qUtf8Printable(folder));
    } else {
        QElapsedTimer clock;
        clock.start();
        if (const QString problem = loadYear(record::Location::file(path), options.rows);
            !problem.isEmpty())
            fail(problem);
        printLoad(QStringLiteral("SQLite: loaded"), secondsSince(clock), options.rows);
        writeMark(folder, {options.rows, {}});
    }
    std::printf("SQLite: %.0f MB on disk\n", megabytes(folderBytes(folder)));
    return timeReaders(fileDatabase(path), options, scratch);
}

// VACUUM ANALYZE, as autovacuum would have done in a line's year.
void vacuum(const Database& db) {
    const Command command = db.shell(QStringLiteral("VACUUM ANALYZE"), Shape::Lines);
    const bench::ChildRun run =
        bench::runTimed(command.program, command.arguments, QStringLiteral("/dev/null"));
    if (run.status != 0)
        fail(QStringLiteral("VACUUM ANALYZE: %1").arg(run.lastErrorLine));
    std::printf("PostgreSQL: VACUUM ANALYZE in %.0f s\n", run.seconds);
}

bool benchServer(const Options& options, const QString& work, const QString& scratch) {
    const QString folder = work + QStringLiteral("/postgres");
    std::fprintf(stderr, "PostgreSQL server in %s\n", qUtf8Printable(folder));
    const std::optional<Mark> kept = keptRecord(folder, options.rows);
    PostgresServer server(folder);
    if (!server.problem().isEmpty())
        fail(server.problem());
    qputenv("PGPASSWORD", PostgresServer::password().toUtf8());
    QString database;
    if (kept) {
        database = kept->database;
        std::printf("PostgreSQL: kept from an earlier run in %s\n", qUtf8Printable(folder));
    } else {
        database = server.createDatabase();
        if (database.isEmpty())
            fail(server.problem());
        QElapsedTimer clock;
        clock.start();
        if (const QString problem = loadYear(server.location(database), options.rows);
            !problem.isEmpty())
            fail(problem);
        printLoad(QStringLiteral("PostgreSQL: loaded"), secondsSince(clock), options.rows);
        vacuum(serverDatabase(server, database));
        writeMark(folder, {options.rows, database});
    }
    const QString data = folder + QStringLiteral("/data");
    std::printf("PostgreSQL: %.0f MB on disk (data folder, of it %.0f MB write-ahead log)\n",
                megabytes(folderBytes(data)),
                megabytes(folderBytes(data + QStringLiteral("/pg_wal"))));
    return timeReaders(serverDatabase(server, database), options, scratch);
}

} // namespace

int main(int argc, char** argv) {
    // Before Qt reads the zone: the bench's local days are the children's.
    qputenv("TZ", "Europe/Berlin");
    tzset();
    std::signal(SIGINT, noteStop);
    std::signal(SIGTERM, noteStop);
    QCoreApplication application(argc, argv);
    try {
        const Options options = parse(application);
        QTemporaryDir scratch;
        // Without --keep the server's folder is in here too, and the server
        // runs as "postgres" when the benchmark runs as root.
        if (!scratch.isValid() ||
            !QFile::setPermissions(scratch.path(), QFile::permissions(scratch.path()) |
                                                       QFile::ExeGroup | QFile::ExeOther))
            fail(QStringLiteral("no temporary folder"));
        const QString work = options.keep.isEmpty() ? scratch.path() : options.keep;
        bool allRan = true;
        if (options.databases.contains(QLatin1String("sqlite")))
            allRan = benchFile(options, work, scratch.path()) && allRan;
        if (options.databases.contains(QLatin1String("postgres")))
            allRan = benchServer(options, work, scratch.path()) && allRan;
        return allRan ? 0 : 1;
    } catch (const Failure& failure) {
        std::fprintf(stderr, "bench_history: %s\n", qUtf8Printable(failure.text));
        return 1;
    }
}
