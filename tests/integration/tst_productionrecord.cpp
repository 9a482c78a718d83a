/*
 * Exercises the production record, a SQLite file kept by ProductionRecord: what add stores and
 * refuses, how readRuns filters and merges runs, how unusable files are turned down untouched, how
 * an old layout is migrated, how copies resume, and how number ranges hand out identities. The
 * same executable serves as its own helper: main reads its arguments first and, when asked, runs
 * as a row writer, a number taker or an opener as nobody, so several processes can share one file.
 * RawConnection works on a file through a connection of its own to build old layouts, add triggers
 * or hold the write lock. Each test uses a fresh file in a temporary folder, and the test run sets
 * TZ so local days start at a known UTC hour.
 */
#include "RecordFixtures.h"

#include "engine/record/ProductionRecord.h"
#include "engine/record/Row.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSemaphore>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <thread>

#include <grp.h>
#include <unistd.h>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;
using record::ProductionRecord;
using record::Row;
using record::RowFilter;

namespace record {
// Lets QCOMPARE print a Row field by field when rows differ; QTest::toString returns a new[]
// buffer that QTest frees. The numbers port, status and durationMs each get an arg of their own
// between the string groups.
char* toString(const Row& row) {
    return QTest::toString(
        u"Row(%1 %2 %3 %4 %5 %6 port %7 %8 %9 [%10 -> %11] %12 %13 [%14] %15 status %16 %17 ms)"_s
            .arg(row.id, timeText(row.time), row.host, row.user, row.program, row.command)
            .arg(row.port)
            .arg(row.device, row.adapterSerial, row.identityBefore, row.identityAfter, row.file,
                 row.fileSha256, row.recordSent, row.outcome)
            .arg(row.status)
            .arg(row.durationMs));
}
} // namespace record

namespace {

// The test's own processes: a writer adding rows, and an opener that reports
// whether a file can be used, run without root's right to write anything.
const QString kAddRows = u"--add-rows"_s;
// Switches main recognises: --add-rows path writer count, --take-numbers path and --open path.
const QString kOpen = u"--open"_s;
const QString kTakeNumbers = u"--take-numbers"_s;
// The id of the nobody account on Linux, used for both user and group.
constexpr uid_t kNobody = 65534;
// Four processes at once, each adding 200 rows, so 800 rows are expected; the number takers also
// run four at a time.
constexpr int kWriters = 4;
constexpr int kRowsPerWriter = 200;
// Printed by each helper once it has opened the file, before it waits for its go.
constexpr const char* kReady = "ready";

// One hour east of UTC, so a local day starts at 23:00 UTC the day before.
constexpr const char* kLocalZone = "CET-1CEST,M3.5.0,M10.5.0/3";

// Parses the record's own time text, such as "2026-12-13T08:00:00.000Z", so expected rows compare
// with what the record reads back.
QDateTime utc(const QString& text) {
    return record::timeFromText(text);
}

// Host, user, program, command, port, device and outcome are fixed; only id, time and the two
// identities vary between rows.
Row rowWith(const QString& id, const QString& time, const QString& before = {},
            const QString& after = {}) {
    Row row;
    row.id = id;
    row.time = utc(time);
    row.host = u"linie-3"_s;
    row.user = u"pruefer"_s;
    row.program = u"krn-pp"_s;
    row.command = u"write"_s;
    row.port = 2;
    row.device = u"/dev/ttyUSB1"_s;
    row.identityBefore = before;
    row.identityAfter = after;
    row.outcome = u"Acknowledged"_s;
    return row;
}

// The refusal goes to the log, so a failing QVERIFY(record) still shows why the file was turned
// down.
std::unique_ptr<ProductionRecord> openOrWarn(const QString& path) {
    record::OpenedRecord opened = ProductionRecord::open(path);
    if (!opened.record)
        qWarning().noquote() << opened.refusal;
    return std::move(opened.record);
}

// Opens a record of its own on each call, so rows are read through a new connection after the
// writers have closed theirs; a refusal gives an empty list and a read problem only a warning.
QList<Row> allRows(const QString& path) {
    const auto record = openOrWarn(path);
    if (!record)
        return {};
    ReadRuns read = readRuns(*record);
    if (!read.problem.isEmpty())
        qWarning().noquote() << read.problem;
    return read.rows;
}

// Raw bytes, or empty when the path cannot be opened as a file, so a directory or a missing folder
// compares two empty arrays before and after.
QByteArray contentOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& content) {
    QFile file(path);
    // True only when every byte was written.
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// A connection of its own to a file, for what the record never does: old
// layouts, other programs' tables, holding the write lock.
class RawConnection {
public:
    // A UUID names each connection, so RawConnections, records and connections in other threads
    // can be open side by side; the result of open is not checked, and statements on a failed
    // connection fail and warn in exec.
    explicit RawConnection(const QString& path)
        : name_(QUuid::createUuid().toString(QUuid::WithoutBraces)) {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, name_);
        db.setDatabaseName(path);
        db.open();
    }
    ~RawConnection() {
        // The temporary QSqlDatabase is gone before removeDatabase runs, which Qt needs to remove
        // a connection without warning that it is still in use.
        QSqlDatabase::database(name_, false).close();
        QSqlDatabase::removeDatabase(name_);
    }

    bool exec(const QString& statement) {
        QSqlQuery query(QSqlDatabase::database(name_, false));
        if (query.exec(statement))
            return true;
        // The statement and SQLite's error go to the log, so a failing QVERIFY shows what went
        // wrong.
        qWarning().noquote() << statement << query.lastError().text();
        return false;
    }

    QVariant value(const QString& statement) {
        QSqlQuery query(QSqlDatabase::database(name_, false));
        // First column of the first row, or an invalid QVariant when the statement fails or
        // returns no row, which toInt turns into 0.
        return query.exec(statement) && query.next() ? query.value(0) : QVariant();
    }

private:
    QString name_;
};

// The layout before the adapter's serial number was kept: version 0.
const QStringList kVersion0Layout = {
    u"CREATE TABLE production (id TEXT PRIMARY KEY, time_utc TEXT NOT NULL, "
    "host TEXT NOT NULL, user_name TEXT NOT NULL, program TEXT NOT NULL, "
    "command TEXT NOT NULL, port INTEGER NOT NULL, device TEXT NOT NULL, "
    "identity_before TEXT NOT NULL, identity_after TEXT NOT NULL, "
    "file_name TEXT NOT NULL, file_sha256 TEXT NOT NULL, record_sent TEXT NOT NULL, "
    "outcome TEXT NOT NULL, exit_status INTEGER NOT NULL, duration_ms INTEGER NOT NULL)"_s,
    u"CREATE TABLE schema_version (version INTEGER NOT NULL)"_s,
    u"INSERT INTO schema_version (version) VALUES (0)"_s,
};

// Kinds of file open must turn down; unusableFile builds one of each, and the data rows pair each
// with the reason the refusal names.
enum class Unusable {
    RandomBytes,
    Directory,
    MissingFolder,
    ForeignDatabase,
    NewerVersion,
    ReadOnlyHeader
};

// Where the file header keeps the version SQLite needs to write the file; a
// value above 2 makes every SQLite open it read-only, root or not.
constexpr qint64 kWriteVersionOffset = 18;

// Opens the record, says so and waits for the go on standard input, so all
// writers add their rows at the same time.
int addRowsAsWriter(const QString& path, int writer, int count) {
    // Exit codes: 2 when the file is refused, 3 when standard input ends before any go, 1 at the
    // first refused row with its reason on stderr, 0 after all rows.
    const auto record = openOrWarn(path);
    if (!record)
        return 2;
    std::printf("%s\n", kReady);
    std::fflush(stdout);
    // Any character read starts the rows; only end of input stops the writer here.
    if (std::getchar() == EOF)
        return 3;
    for (int index = 0; index < count; ++index) {
        // The command names writer and index, so the parent can check each row arrived exactly
        // once.
        Row row = record::startRow(u"krn-pp"_s, u"writer %1 row %2"_s.arg(writer).arg(index));
        if (const QString problem = record->add(row); !problem.isEmpty()) {
            std::fprintf(stderr, "%s\n", qUtf8Printable(problem));
            return 1;
        }
    }
    return 0;
}

// Takes numbers of option B until told the range is used up, printing each
// identity on a line of its own; starts on the go, like the writers.
int takeNumbers(const QString& path) {
    // Same exit codes for refusal and missing go as the writer; a used-up range ends the loop with
    // 0, and its message on stderr is what the parent compares.
    const auto record = openOrWarn(path);
    if (!record)
        return 2;
    std::printf("%s\n", kReady);
    std::fflush(stdout);
    if (std::getchar() == EOF)
        return 3;
    for (;;) {
        const record::TakenNumber taken =
            record->takeNextNumber(u'B', QUuid::createUuid().toString(QUuid::WithoutBraces));
        if (!taken.problem.isEmpty()) {
            std::fprintf(stderr, "%s\n", qUtf8Printable(taken.problem));
            return 0;
        }
        std::printf("%s\n", qUtf8Printable(taken.identity));
    }
}

// Root writes any file whatever its mode; nobody does not.
bool dropRoot() {
    // Groups first, then the group id, then the user id: once setuid has run, the process is no
    // longer root and could change neither. A process not running as root counts as done.
    if (::geteuid() != 0)
        return true;
    return ::setgroups(0, nullptr) == 0 && ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0;
}

// Root is dropped before QCoreApplication starts; the refusal is printed without a newline for an
// exact compare, and empty output with exit 0 means the file opened.
int openAsOpener(int argc, char* argv[], const QString& path) {
    if (!dropRoot()) {
        std::perror("dropping root");
        return 2;
    }
    QCoreApplication app(argc, argv);
    const record::OpenedRecord opened = ProductionRecord::open(path);
    std::printf("%s", qUtf8Printable(opened.refusal));
    return opened.record ? 0 : 1;
}

} // namespace

// Needed so QTest data columns and QFETCH can carry these types.
Q_DECLARE_METATYPE(Unusable)
Q_DECLARE_METATYPE(std::optional<QDate>)

class ProductionRecordTest : public QObject {
    Q_OBJECT

private:
    // Removed with the test object, along with every file the tests made in it.
    QTemporaryDir dir_;

    // A new name on each call, so tests never see each other's rows.
    QString freshPath() {
        return dir_.filePath(
            u"produktion-%1.sqlite"_s.arg(QUuid::createUuid().toString(QUuid::Id128)));
    }

    // Builds a file of the given kind and returns its path, or an empty string when building
    // failed, which the caller's QVERIFY catches.
    QString unusableFile(Unusable kind) {
        const QString path = freshPath();
        switch (kind) {
        case Unusable::RandomBytes: {
            // 8192 bytes from a fixed seed, filled as 2048 32-bit words, so every run tests the
            // same noise.
            QByteArray noise(8192, '\0');
            QRandomGenerator generator(4711);
            generator.fillRange(reinterpret_cast<quint32*>(noise.data()), noise.size() / 4);
            return writeFile(path, noise) ? path : QString();
        }
        case Unusable::Directory:
            return QDir().mkpath(path) ? path : QString();
        case Unusable::MissingFolder:
            // A path under /proc, where no folder can be created.
            return u"/proc/krn-keine-solche-ablage/produktion.sqlite"_s;
        case Unusable::ForeignDatabase:
            return RawConnection(path).exec(u"CREATE TABLE kunden (name TEXT)"_s) ? path
                                                                                  : QString();
        case Unusable::NewerVersion: {
            // A valid file first, then its version raised one past kSchemaVersion.
            if (!openOrWarn(path))
                return {};
            return RawConnection(path).exec(
                       u"UPDATE schema_version SET version = %1"_s.arg(record::kSchemaVersion + 1))
                       ? path
                       : QString();
        }
        case Unusable::ReadOnlyHeader: {
            // A valid file first, then the header byte at kWriteVersionOffset set to 3.
            if (!openOrWarn(path))
                return {};
            QFile file(path);
            return file.open(QIODevice::ReadWrite) && file.seek(kWriteVersionOffset) &&
                           file.putChar(3)
                       ? path
                       : QString();
        }
        }
        // Reached only for a value outside the enum.
        return {};
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(dir_.isValid()); }

    // A row with its text fields emptied and port 0 must round-trip as exactly as fullRow.
    void aNewFileKeepsEveryFieldExactly() {
        const QString path = freshPath();
        Row empty = rowWith(u"leer"_s, u"2026-12-13T08:16:00.000Z"_s);
        empty.host.clear();
        empty.user.clear();
        empty.device.clear();
        empty.outcome.clear();
        empty.port = 0;
        {
            const auto record = openOrWarn(path);
            QVERIFY(record);
            QCOMPARE(record->path(), path);
            QCOMPARE(record->add(fullRow()), QString());
            QCOMPARE(record->add(empty), QString());
        }
        QCOMPARE(allRows(path), (QList<Row>{fullRow(), empty}));

        // The last writer gone, the file needs nothing written to be read.
        RawConnection raw(path);
        // journal_mode "delete" once the writer has closed means no side files are needed to read
        // the database.
        QCOMPARE(raw.value(u"PRAGMA journal_mode"_s).toString(), u"delete"_s);
        QCOMPARE(raw.value(u"SELECT version FROM schema_version"_s).toInt(),
                 record::kSchemaVersion);
        // The stored text keeps the milliseconds and the Z of UTC.
        QCOMPARE(raw.value(u"SELECT time_utc FROM production WHERE id = 'leer'"_s).toString(),
                 u"2026-12-13T08:16:00.000Z"_s);
    }

    void theDefaultPathIsInTheUsersDataFolder() {
        const QByteArray kept = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", dir_.filePath(u"daten"_s).toLocal8Bit());
        const QString path = ProductionRecord::defaultPath();
        // XDG_DATA_HOME is restored before any check, so a failing compare still leaves the
        // environment as it was.
        qputenv("XDG_DATA_HOME", kept);
        QCOMPARE(path, dir_.filePath(u"daten/KRN/produktion.sqlite"_s));
        // The folder exists before open runs, so defaultPath itself creates it.
        QVERIFY(QFileInfo(dir_.filePath(u"daten/KRN"_s)).isDir());
        QVERIFY(openOrWarn(path));
    }

    void unusableFilesAreRefusedAndLeftAlone_data() {
        QTest::addColumn<Unusable>("kind");
        QTest::addColumn<QString>("reason");
        QTest::newRow("random bytes") << Unusable::RandomBytes << u"keine SQLite-Datenbank"_s;
        QTest::newRow("a directory") << Unusable::Directory << u"ist ein Verzeichnis"_s;
        QTest::newRow("a folder that cannot be made")
            << Unusable::MissingFolder << u"Datei nicht zu öffnen"_s;
        QTest::newRow("another program's database")
            << Unusable::ForeignDatabase << u"Datenbank eines anderen Programms"_s;
        QTest::newRow("a newer version")
            << Unusable::NewerVersion << u"Datei hat Version 3, dieses Programm kennt Version 2"_s;
        QTest::newRow("a file SQLite may only read")
            << Unusable::ReadOnlyHeader << u"Datei nicht beschreibbar"_s;
    }
    // Each refusal reads 'Produktionsprotokoll "path" nicht geöffnet: ' plus the reason, and the
    // file's bytes must be unchanged afterwards.
    void unusableFilesAreRefusedAndLeftAlone() {
        QFETCH(Unusable, kind);
        QFETCH(QString, reason);
        const QString path = unusableFile(kind);
        QVERIFY(!path.isEmpty());
        const QByteArray before = contentOf(path);

        const record::OpenedRecord opened = ProductionRecord::open(path);
        QVERIFY(!opened.record);
        QCOMPARE(opened.refusal,
                 u"Produktionsprotokoll \"%1\" nicht geöffnet: %2"_s.arg(path, reason));
        QCOMPARE(contentOf(path), before);
    }

    // The tests run as root, whom no file mode stops: the opener runs as
    // nobody, against a file nobody may read but not write.
    void aFileWithoutWritePermissionIsRefused() {
        QTemporaryDir shared;
        QVERIFY(shared.isValid());
        // 0x7777 sets every read, write and execute flag on the folder, so only the file's own
        // mode can stop the opener.
        QVERIFY(QFile::setPermissions(shared.path(), QFileDevice::Permissions(0x7777)));
        const QString path = shared.filePath(u"produktion.sqlite"_s);
        {
            const auto record = openOrWarn(path);
            QVERIFY(record);
            QCOMPARE(record->add(fullRow()), QString());
        }
        // Read for owner, group and others, write for no one.
        QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadGroup |
                                                QFileDevice::ReadOther));
        const QByteArray before = contentOf(path);

        QProcess opener;
        // The opener is this same program run with --open, so it drops to nobody before opening
        // the file.
        opener.start(QCoreApplication::applicationFilePath(), {kOpen, path});
        QVERIFY(opener.waitForFinished(30'000));
        // An empty stderr shows root was dropped; exit code 1 means the file was refused.
        QCOMPARE(opener.readAllStandardError(), QByteArray());
        QCOMPARE(opener.exitCode(), 1);
        QCOMPARE(
            QString::fromUtf8(opener.readAllStandardOutput()),
            u"Produktionsprotokoll \"%1\" nicht geöffnet: Datei nicht beschreibbar"_s.arg(path));
        QCOMPARE(contentOf(path), before);
    }

    // A version-0 file built by hand with two rows is then opened by ProductionRecord: both rows
    // must come back unchanged ahead of the one added afterwards, and the version must rise to
    // kSchemaVersion.
    void anOlderLayoutIsMigratedKeepingItsRows() {
        const QString path = freshPath();
        {
            RawConnection raw(path);
            for (const QString& statement : kVersion0Layout)
                QVERIFY(raw.exec(statement));
            QVERIFY(raw.exec(
                u"INSERT INTO production VALUES ('alt-1', '2026-11-02T07:00:00.250Z', 'linie-1', "
                "'anna', 'krn-pp', 'write', 1, '/dev/ttyUSB0', 'KRN11B000007', 'KRN11B000007', "
                "'Gerät.ini', 'abc123', '<STX>P:KRN11B000007<ETX>', 'Acknowledged', 0, 812)"_s));
            QVERIFY(raw.exec(
                u"INSERT INTO production VALUES ('alt-2', '2026-11-02T07:01:00.000Z', 'linie-1', "
                "'anna', 'krn_pp', 'service rest', 3, '/dev/ttyS0', '', '', '', '', 'S', "
                "'NoReply', 4, 3001)"_s));
        }
        // Expected form of the first old row; adapterSerial, which version 0 has no column for,
        // keeps Row's default.
        Row first = rowWith(u"alt-1"_s, u"2026-11-02T07:00:00.250Z"_s, u"KRN11B000007"_s,
                            u"KRN11B000007"_s);
        first.host = u"linie-1"_s;
        first.user = u"anna"_s;
        first.port = 1;
        first.device = u"/dev/ttyUSB0"_s;
        first.file = u"Gerät.ini"_s;
        first.fileSha256 = u"abc123"_s;
        first.recordSent = u"<STX>P:KRN11B000007<ETX>"_s;
        first.durationMs = 812;
        Row second = rowWith(u"alt-2"_s, u"2026-11-02T07:01:00.000Z"_s);
        second.host = u"linie-1"_s;
        second.user = u"anna"_s;
        second.program = u"krn_pp"_s;
        second.command = u"service rest"_s;
        second.port = 3;
        second.device = u"/dev/ttyS0"_s;
        second.recordSent = u"S"_s;
        second.outcome = u"NoReply"_s;
        second.status = 4;
        second.durationMs = 3001;

        {
            const auto record = openOrWarn(path);
            QVERIFY(record);
            QCOMPARE(record->add(fullRow()), QString());
        }
        // Old rows first, then fullRow, in the order their times sort.
        QCOMPARE(allRows(path), (QList<Row>{first, second, fullRow()}));
        QCOMPARE(RawConnection(path).value(u"SELECT version FROM schema_version"_s).toInt(),
                 record::kSchemaVersion);
    }

    // Local time is UTC+1 in December, so a at 22:59:59.999Z on the 12th is still the 12th
    // locally, b at 23:00Z is the first moment of the 13th, c falls on the 13th and d on the 14th.
    // A serial matches either identity, whatever its case and as a part, while "_" and "%" match
    // only themselves.
    void theFilterFindsHandsetsAndDays_data() {
        QTest::addColumn<QString>("serial");
        QTest::addColumn<std::optional<QDate>>("since");
        QTest::addColumn<QStringList>("ids");
        QTest::addColumn<std::optional<QDate>>("until");
        // An empty optional leaves that side of the range open.
        const std::optional<QDate> always;
        const QDate december13(2026, 12, 13);
        QTest::newRow("every row, oldest first")
            << QString() << always << QStringList{u"a"_s, u"b"_s, u"c"_s, u"d"_s} << always;
        QTest::newRow("an identity before or after")
            << u"KRN11B000123"_s << always << QStringList{u"a"_s, u"b"_s} << always;
        QTest::newRow("the identity a run gave")
            << u"KRN11D000123"_s << always << QStringList{u"b"_s} << always;
        QTest::newRow("lower case") << u"krn11m000124"_s << always << QStringList{u"c"_s} << always;
        // "000123" matches under B and D alike, in a's identityAfter and in both of b's
        // identities.
        QTest::newRow("the six digits under every option letter")
            << u"000123"_s << always << QStringList{u"a"_s, u"b"_s} << always;
        QTest::newRow("no such handset") << u"KRN11B999999"_s << always << QStringList{} << always;
        QTest::newRow("an underscore is no wildcard")
            << u"KRN11_000123"_s << always << QStringList{} << always;
        QTest::newRow("a percent sign is no wildcard")
            << u"%"_s << always << QStringList{} << always;
        QTest::newRow("from local midnight on") << QString() << std::optional(december13)
                                                << QStringList{u"b"_s, u"c"_s, u"d"_s} << always;
        QTest::newRow("from a later day")
            << QString() << std::optional(december13.addDays(1)) << QStringList{u"d"_s} << always;
        QTest::newRow("a handset from a day on")
            << u"000123"_s << std::optional(december13) << QStringList{u"b"_s} << always;
        QTest::newRow("up to the end of a local day")
            << QString() << always << QStringList{u"a"_s, u"b"_s, u"c"_s}
            << std::optional(december13);
        QTest::newRow("up to the day before")
            << QString() << always << QStringList{u"a"_s} << std::optional(december13.addDays(-1));
        // until takes in its whole local day: since and until both the 13th give b and c.
        QTest::newRow("one local day") << QString() << std::optional(december13)
                                       << QStringList{u"b"_s, u"c"_s} << std::optional(december13);
    }
    void theFilterFindsHandsetsAndDays() {
        QFETCH(QString, serial);
        QFETCH(std::optional<QDate>, since);
        QFETCH(QStringList, ids);
        QFETCH(std::optional<QDate>, until);
        const QString path = freshPath();
        const auto record = openOrWarn(path);
        QVERIFY(record);
        // Added out of time order; the local day begins at 23:00 UTC.
        for (const Row& row : {
                 // Added out of time order, so readRuns must sort them, oldest first.
                 rowWith(u"d"_s, u"2026-12-14T07:00:00.000Z"_s),
                 rowWith(u"b"_s, u"2026-12-12T23:00:00.000Z"_s, u"KRN11B000123"_s,
                         u"KRN11D000123"_s),
                 rowWith(u"a"_s, u"2026-12-12T22:59:59.999Z"_s, QString(), u"KRN11B000123"_s),
                 rowWith(u"c"_s, u"2026-12-13T08:00:00.000Z"_s, u"KRN11M000124"_s,
                         u"KRN11M000124"_s),
             })
            QCOMPARE(record->add(row), QString());

        // RowFilter takes serial, since and until in that order.
        const ReadRuns read = readRuns(*record, RowFilter{serial, since, until});
        QCOMPARE(read.problem, QString());
        QStringList found;
        for (const Row& row : read.rows)
            found += row.id;
        QCOMPARE(found, ids);
    }

    // Each row must be refused with its reason, leaving only the row stored before.
    void aRowIsRefusedWithoutIdOrTimeOrTwice_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("time");
        QTest::addColumn<QString>("reason");
        QTest::newRow("no id") << QString() << u"2026-12-13T08:00:00.000Z"_s
                               << u"Zeile ohne Kennung"_s;
        QTest::newRow("no time") << u"neu"_s << QString() << u"Zeile ohne Zeit"_s;
        QTest::newRow("an id already stored")
            << u"da"_s << u"2026-12-13T09:00:00.000Z"_s << u"Kennung da schon eingetragen"_s;
    }
    void aRowIsRefusedWithoutIdOrTimeOrTwice() {
        QFETCH(QString, id);
        QFETCH(QString, time);
        QFETCH(QString, reason);
        const QString path = freshPath();
        const auto record = openOrWarn(path);
        QVERIFY(record);
        const Row stored = rowWith(u"da"_s, u"2026-12-13T07:00:00.000Z"_s);
        QCOMPARE(record->add(stored), QString());

        QCOMPARE(
            record->add(rowWith(id, time)),
            u"Zeile nicht ins Produktionsprotokoll \"%1\" geschrieben: %2"_s.arg(path, reason));
        // After the refusal the file still holds exactly the stored row.
        QCOMPARE(readRuns(*record).rows, QList<Row>{stored});
    }

    // Rows handed over together are committed together: one the record
    // refuses takes the others back with it, with the message it has alone.
    void aGroupWithARefusedRowAddsNone_data() { aRowIsRefusedWithoutIdOrTimeOrTwice_data(); }
    // "vorher" and "nachher" are valid rows, yet with the refused one between them neither is
    // stored, and the message is the one the refused row gets alone.
    void aGroupWithARefusedRowAddsNone() {
        QFETCH(QString, id);
        QFETCH(QString, time);
        QFETCH(QString, reason);
        const QString path = freshPath();
        const auto record = openOrWarn(path);
        QVERIFY(record);
        const Row stored = rowWith(u"da"_s, u"2026-12-13T07:00:00.000Z"_s);
        QCOMPARE(record->add(stored), QString());

        QCOMPARE(
            record->add(QList<Row>{rowWith(u"vorher"_s, u"2026-12-13T07:30:00.000Z"_s),
                                   rowWith(id, time),
                                   rowWith(u"nachher"_s, u"2026-12-13T07:40:00.000Z"_s)}),
            u"Zeile nicht ins Produktionsprotokoll \"%1\" geschrieben: %2"_s.arg(path, reason));
        QCOMPARE(readRuns(*record).rows, QList<Row>{stored});
    }

    // Three rows go in as one group; a group repeating an id within itself is refused with the
    // same message a duplicate against the file gives, and neither copy is stored.
    void aGroupIsAddedWhole() {
        const QString path = freshPath();
        const auto record = openOrWarn(path);
        QVERIFY(record);
        const QList<Row> group{rowWith(u"eins"_s, u"2026-12-13T07:00:00.000Z"_s),
                               rowWith(u"zwei"_s, u"2026-12-13T07:00:01.000Z"_s),
                               rowWith(u"drei"_s, u"2026-12-13T07:00:02.000Z"_s)};

        QCOMPARE(record->add(group), QString());

        QCOMPARE(readRuns(*record).rows, group);
        QCOMPARE(record->add(QList<Row>{rowWith(u"vier"_s, u"2026-12-13T07:00:03.000Z"_s),
                                        rowWith(u"vier"_s, u"2026-12-13T07:00:04.000Z"_s)}),
                 u"Zeile nicht ins Produktionsprotokoll \"%1\" geschrieben: "
                 u"Kennung vier schon eingetragen"_s.arg(path));
        QCOMPARE(readRuns(*record).rows, group);
    }

    // Texts a caller may put in recordSent; each must come back character for character, including
    // SQL quoting characters, Latin-1 beyond ASCII, blanks at both ends and the empty text. The
    // last row repeats 23 characters 10,000 times, 230,000 in all.
    void whatTheCallerSentIsStoredVerbatim_data() {
        QTest::addColumn<QString>("sent");
        QTest::newRow("a PIN the caller masked") << u"(1)  AT+CREG=\"*\"<CR>"_s;
        QTest::newRow("a PIN the caller left") << u"(1)  AT+CREG=\"4711\"<CR>"_s;
        QTest::newRow("control names") << u"<STX>P:KRN11B000123,0123456,0,05050105<ETX>"_s;
        QTest::newRow("Latin-1 beyond ASCII") << u"anr1=\u00e4\u00f6\u00fc\u00df\u00ff\u00a0"_s;
        QTest::newRow("quotes and backslashes") << u"'; DROP TABLE production; -- \"\\"_s;
        QTest::newRow("blanks at both ends") << u"  P?  "_s;
        QTest::newRow("nothing") << QString();
        QTest::newRow("a long list") << u"<STX>L:4711,0815,3<ETX>"_s.repeated(10'000);
    }
    void whatTheCallerSentIsStoredVerbatim() {
        QFETCH(QString, sent);
        const QString path = freshPath();
        Row row = rowWith(u"gesendet"_s, u"2026-12-13T08:00:00.000Z"_s);
        row.recordSent = sent;
        {
            const auto record = openOrWarn(path);
            QVERIFY(record);
            QCOMPARE(record->add(row), QString());
        }
        const QList<Row> rows = allRows(path);
        QCOMPARE(rows.size(), 1);
        // Length first, so a truncated long text shows as a size difference rather than a huge
        // string dump.
        QCOMPARE(rows[0].recordSent.size(), sent.size());
        QCOMPARE(rows[0].recordSent, sent);
    }

    // Two records on one file see each other's rows; each record holds one named SQL connection,
    // three while open and none once all three are gone.
    void severalRecordsLiveInOneProcess() {
        const QString shared = freshPath();
        const QString other = freshPath();
        {
            const auto first = openOrWarn(shared);
            const auto second = openOrWarn(shared);
            const auto third = openOrWarn(other);
            QVERIFY(first && second && third);
            QCOMPARE(first->add(rowWith(u"1"_s, u"2026-12-13T08:00:00.000Z"_s)), QString());
            QCOMPARE(second->add(rowWith(u"2"_s, u"2026-12-13T08:00:01.000Z"_s)), QString());
            QCOMPARE(third->add(rowWith(u"3"_s, u"2026-12-13T08:00:02.000Z"_s)), QString());
            QCOMPARE(readRuns(*first).rows.size(), 2);
            QCOMPARE(readRuns(*second).rows.size(), 2);
            QCOMPARE(readRuns(*third).rows.size(), 1);
            QCOMPARE(QSqlDatabase::connectionNames().size(), 3);
        }
        QCOMPARE(QSqlDatabase::connectionNames(), QStringList());
    }

    // How long another connection holds the write lock; both rows expect the add to wait and then
    // succeed.
    void aWriterWaitsForAnotherOne_data() {
        QTest::addColumn<int>("heldMs");
        QTest::newRow("within the busy timeout") << 1500;
        QTest::newRow("beyond the busy timeout") << 6500;
    }
    void aWriterWaitsForAnotherOne() {
        QFETCH(int, heldMs);
        const QString path = freshPath();
        const auto record = openOrWarn(path);
        QVERIFY(record);

        // The semaphore lets the add start only after the holder's BEGIN IMMEDIATE has taken the
        // write lock.
        QSemaphore locked;
        std::atomic<bool> holderDone = false;
        std::thread holder([&] {
            // Made inside the holder's thread, since a Qt SQL connection may be used only from the
            // thread that created it.
            RawConnection raw(path);
            const bool began = raw.exec(u"BEGIN IMMEDIATE"_s);
            locked.release();
            std::this_thread::sleep_for(std::chrono::milliseconds(heldMs));
            // True only if both BEGIN and COMMIT worked, so a failed holder cannot pass for a
            // record that waited.
            holderDone = began && raw.exec(u"COMMIT"_s);
        });
        locked.acquire();
        QElapsedTimer clock;
        clock.start();
        const QString problem = record->add(rowWith(u"wartet"_s, u"2026-12-13T08:00:00.000Z"_s));
        const qint64 waited = clock.elapsed();
        holder.join();

        QVERIFY(holderDone);
        QCOMPARE(problem, QString());
        // 200 ms of slack because the holder's sleep starts just before the clock; waiting less
        // means the add did not wait for the lock.
        QVERIFY2(waited >= heldMs - 200, qPrintable(u"added after %1 ms"_s.arg(waited)));
        QCOMPARE(readRuns(*record).rows.size(), 1);
    }

    // A run kept in two rows reads as one; a begun row alone reads as
    // interrupted, and the serial filter looks at the row shown.
    void aRunInTwoRowsReadsAsOne() {
        const QString path = freshPath();
        const auto record = openOrWarn(path);
        QVERIFY(record);
        const Row run = rowWith(u"lauf"_s, u"2026-12-13T08:00:00.000Z"_s, u"KRN11B000001"_s);
        // begunRow marks the run as started; completionRow makes a second row with its own id that
        // points back through begunId and keeps begun's time. readRuns shows the pair as the
        // completion alone, lost as interrupted with kInterruptedOutcome and kInterruptedStatus,
        // while the file still holds all four rows.
        const Row begun = record::begunRow(run);
        Row done = run;
        done.identityAfter = u"KRN11B000200"_s;
        done.outcome = u"Verified"_s;
        done.durationMs = 900;
        const Row completion = record::completionRow(begun, done);
        const Row lost = record::begunRow(
            rowWith(u"verloren"_s, u"2026-12-13T08:01:00.000Z"_s, u"KRN11B000002"_s));
        const Row whole = rowWith(u"ganz"_s, u"2026-12-13T08:02:00.000Z"_s);
        for (const Row& row : {begun, lost, whole, completion})
            QCOMPARE(record->add(row), QString());

        QVERIFY(begun.begun);
        QCOMPARE(completion.begunId, begun.id);
        QCOMPARE(completion.time, begun.time);
        QVERIFY(completion.id != begun.id);
        Row interrupted = lost;
        interrupted.outcome = QString::fromLatin1(record::kInterruptedOutcome);
        interrupted.status = record::kInterruptedStatus;
        QCOMPARE(readRuns(*record).rows, (QList<Row>{completion, interrupted, whole}));
        // The serial filter finds the pair by the completion's identityAfter, which begun never
        // had.
        QCOMPARE(readRuns(*record, {u"KRN11B000200"_s, {}, {}}).rows, QList<Row>{completion});
        QCOMPARE(readRuns(*record, {u"KRN11B000002"_s, {}, {}}).rows, QList<Row>{interrupted});
        QCOMPARE(RawConnection(path).value(u"SELECT COUNT(*) FROM production"_s).toInt(), 4);
    }

    // Triggers that refuse any change make every use of the record fail that
    // would change a row.
    void nothingIsEverChangedOrRemoved() {
        // Both files get triggers that abort any UPDATE or DELETE on five tables; every call below
        // must still succeed.
        const QString path = freshPath();
        const QString copy = freshPath();
        QVERIFY(openOrWarn(path) && openOrWarn(copy));
        for (const QString& file : {path, copy}) {
            RawConnection raw(file);
            for (const QString& table : {u"production"_s, u"numbers_taken"_s, u"number_ranges"_s,
                                         u"numbers_spoiled"_s, u"copy_marks"_s})
                for (const QString& event : {u"UPDATE"_s, u"DELETE"_s})
                    QVERIFY(raw.exec(u"CREATE TRIGGER no_%1_%2 BEFORE %1 ON %2 BEGIN SELECT "
                                     "RAISE(ABORT, 'changed'); END"_s.arg(event, table)));
        }
        const auto record = openOrWarn(path);
        const auto target = openOrWarn(copy);
        QVERIFY(record && target);
        const Row begun = record::begunRow(rowWith(u"b"_s, u"2026-12-13T08:00:00.000Z"_s));
        QCOMPARE(record->add(begun), QString());
        QCOMPARE(record->add(record::completionRow(begun, begun)), QString());
        QCOMPARE(record->setRange({u'D', 1, 5}), QString());
        // Setting D's range a second time, from 1–5 to 1–9, also gets past the triggers.
        QCOMPARE(record->setRange({u'D', 1, 9}), QString());
        QCOMPARE(record->takeNextNumber(u'D', begun.id).identity, u"KRN11D000001"_s);
        QCOMPARE(record->spoilNumber(u"KRN11D000001"_s, u"Tastatur"_s), QString());
        // The first copy adds 2 and the second finds nothing new; the target reads one run, the
        // begun and completion pair.
        QCOMPARE(record->copyMissingTo(*target).added, 2);
        QCOMPARE(record->copyMissingTo(*target).added, 0);
        QCOMPARE(readRuns(*target).rows.size(), 1);
    }

    // B's numbers run from 100000 to 100002. A spoiled number is not given again, and a range set
    // lower and wider goes on after the highest number given, at 100003, not at its new first
    // number 99999.
    void numbersComeFromTheRange() {
        const auto record = openOrWarn(freshPath());
        QVERIFY(record);
        // With no range the problem tells how to set one.
        QCOMPARE(record->takeNextNumber(u'B', u"r"_s).problem,
                 u"kein Nummernbereich für Option B: krn-pp range B ERSTE-LETZTE"_s);
        QCOMPARE(record->setRange({u'B', 100000, 100002}), QString());
        QCOMPARE(record->setRange({u'M', 0, 999999}), QString());
        QCOMPARE(record->takeNextNumber(u'B', u"r1"_s).identity, u"KRN11B100000"_s);
        QCOMPARE(record->takeNextNumber(u'B', u"r2"_s).identity, u"KRN11B100001"_s);
        QCOMPARE(record->takeNextNumber(u'M', u"r3"_s).identity, u"KRN11M000000"_s);
        QCOMPARE(record->spoilNumber(u"KRN11B100001"_s, u"Gehäuse gesprungen"_s), QString());
        QCOMPARE(record->takeNextNumber(u'B', u"r4"_s).identity, u"KRN11B100002"_s);
        QCOMPARE(record->takeNextNumber(u'B', u"r5"_s).problem,
                 u"Nummernbereich KRN11B 100000–100002 ist aufgebraucht"_s);
        // Set lower and back over numbers already given: none comes again.
        QCOMPARE(record->setRange({u'B', 99999, 100003}), QString());
        QCOMPARE(record->takeNextNumber(u'B', u"r6"_s).identity, u"KRN11B100003"_s);
        QCOMPARE(record->ranges().ranges,
                 (QList<record::NumberRange>{{u'B', 99999, 100003}, {u'M', 0, 999999}}));
        // uses follow the ranges' order: B took four, 100000 to 100003, and has none left; M took
        // one and would give 1 next.
        const record::ReadRangeUses uses = record->rangeUses();
        QCOMPARE(uses.uses.size(), 2);
        QCOMPARE(uses.uses[0].taken, 4);
        QCOMPARE(uses.uses[0].next, std::nullopt);
        QCOMPARE(uses.uses[1].taken, 1);
        QCOMPARE(uses.uses[1].next, std::optional(1));

        // A spoiled number still counts as taken; the same digits under letter D do not.
        QVERIFY(record->wasTaken(u"KRN11B100001"_s).taken);
        QVERIFY(!record->wasTaken(u"KRN11B100004"_s).taken);
        QVERIFY(!record->wasTaken(u"KRN11D100001"_s).taken);
        QVERIFY(record->spoilNumber(u"KRN11B100004"_s, u"x"_s)
                    .endsWith(u"nicht vom Produktionsprotokoll vergeben"_s));
        // Refused: a last number below the first, the letter X, and a last number past six digits.
        QVERIFY(!record->setRange({u'B', 5, 4}).isEmpty());
        QVERIFY(!record->setRange({u'X', 0, 4}).isEmpty());
        QVERIFY(!record->setRange({u'B', 0, 1000000}).isEmpty());
    }

    // The latest run that gave the identity, as the readers show runs.
    void theRunThatGaveAnIdentityIsFound() {
        // Of the four rows ending in KRN11B000123 only gave is expected: again had the identity
        // already, failed ended with status 9 and halb was only begun.
        const auto record = openOrWarn(freshPath());
        QVERIFY(record);
        Row gave =
            rowWith(u"gab"_s, u"2026-12-13T08:00:00.000Z"_s, u"KRN11B000001"_s, u"KRN11B000123"_s);
        Row again = rowWith(u"wieder"_s, u"2026-12-13T09:00:00.000Z"_s, u"KRN11B000123"_s,
                            u"KRN11B000123"_s);
        Row failed =
            rowWith(u"fehl"_s, u"2026-12-13T10:00:00.000Z"_s, u"KRN11B000002"_s, u"KRN11B000123"_s);
        failed.status = 9;
        const Row begun = record::begunRow(rowWith(u"halb"_s, u"2026-12-13T11:00:00.000Z"_s,
                                                   u"KRN11B000003"_s, u"KRN11B000123"_s));
        for (const Row& row : {gave, again, failed, begun})
            QCOMPARE(record->add(row), QString());
        QCOMPARE(record->whereGiven(u"KRN11B000123"_s).run, std::optional(gave));
        QCOMPARE(record->whereGiven(u"KRN11B000999"_s).run, std::nullopt);
    }

    // The range 1000–1199 holds 200 numbers; 1000 is taken and spoiled first, so four takers share
    // the other 199. The list and the set having equal counts shows no number came twice.
    void processesTakingNumbersNeverShareOne() {
        const QString path = freshPath();
        {
            const auto record = openOrWarn(path);
            QVERIFY(record);
            QCOMPARE(record->setRange({u'B', 1000, 1199}), QString());
            QCOMPARE(record->takeNextNumber(u'B', u"vorher"_s).identity, u"KRN11B001000"_s);
            QCOMPARE(record->spoilNumber(u"KRN11B001000"_s, u"Test"_s), QString());
        }
        std::vector<std::unique_ptr<QProcess>> takers;
        for (int taker = 0; taker < kWriters; ++taker) {
            takers.push_back(std::make_unique<QProcess>());
            takers.back()->start(QCoreApplication::applicationFilePath(), {kTakeNumbers, path});
        }
        for (const auto& taker : takers) {
            // Each taker prints ready only after opening, so all four have the file open before
            // any takes a number.
            QVERIFY(taker->waitForReadyRead(30'000));
            QCOMPARE(taker->readLine().trimmed(), QByteArray(kReady));
        }
        for (const auto& taker : takers) {
            // One go line each, then standard input is closed.
            taker->write("go\n");
            taker->closeWriteChannel();
        }
        QStringList given;
        for (const auto& taker : takers) {
            QVERIFY(taker->waitForFinished(120'000));
            QCOMPARE(taker->exitCode(), 0);
            // Every taker ends at the used-up range, whose message shows the numbers as six
            // digits.
            QCOMPARE(taker->readAllStandardError().trimmed(),
                     u"Nummernbereich KRN11B 001000–001199 ist aufgebraucht"_s.toUtf8());
            given +=
                QString::fromUtf8(taker->readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
        }
        QSet<QString> expected;
        for (int number = 1001; number <= 1199; ++number)
            expected.insert(u"KRN11B%1"_s.arg(number, 6, 10, QLatin1Char('0')));
        QCOMPARE(given.size(), 199);
        QCOMPARE(QSet<QString>(given.cbegin(), given.cend()), expected);
    }

    void aReaderNeverMakesOrChangesAFile() {
        const QString missing = freshPath();
        // Read access neither creates a missing file nor writes to an existing one: add through it
        // is refused with "nur zum Lesen geöffnet" and the bytes stay the same.
        const record::OpenedRecord none = ProductionRecord::open(missing, record::Access::Read);
        QVERIFY(!none.record);
        QCOMPARE(
            none.refusal,
            u"Produktionsprotokoll \"%1\" nicht geöffnet: Datei nicht vorhanden"_s.arg(missing));
        QVERIFY(!QFile::exists(missing));

        const QString path = freshPath();
        QVERIFY(openOrWarn(path));
        const QByteArray before = contentOf(path);
        const record::OpenedRecord reader = ProductionRecord::open(path, record::Access::Read);
        QVERIFY2(reader.record, qPrintable(reader.refusal));
        QCOMPARE(reader.record->add(rowWith(u"x"_s, u"2026-12-13T08:00:00.000Z"_s)),
                 u"Zeile nicht ins Produktionsprotokoll \"%1\" geschrieben: nur zum Lesen "
                 "geöffnet"_s.arg(path));
        QCOMPARE(contentOf(path), before);
    }

    // A reader reads the columns it knows of a newer layout; a writer leaves
    // it alone.
    void aReaderReadsANewerLayout() {
        // An extra column and version 3 written by hand: a reader reads the row through the
        // columns it knows, while opening to write is refused, naming both versions.
        const QString path = freshPath();
        const Row row = rowWith(u"neu"_s, u"2026-12-13T08:00:00.000Z"_s);
        {
            const auto record = openOrWarn(path);
            QVERIFY(record);
            QCOMPARE(record->add(row), QString());
        }
        {
            RawConnection raw(path);
            QVERIFY(raw.exec(u"ALTER TABLE production ADD COLUMN station TEXT"_s));
            QVERIFY(raw.exec(u"UPDATE schema_version SET version = 3"_s));
        }
        const record::OpenedRecord reader = ProductionRecord::open(path, record::Access::Read);
        QVERIFY2(reader.record, qPrintable(reader.refusal));
        QCOMPARE(readRuns(*reader.record).rows, QList<Row>{row});
        QCOMPARE(ProductionRecord::open(path).refusal,
                 u"Produktionsprotokoll \"%1\" nicht geöffnet: Datei hat Version 3, dieses "
                 "Programm kennt Version 2"_s.arg(path));
    }

    // A second copy starts after the mark the first left in the target: what
    // the target lost meanwhile is not read again.
    void aCopyReadsOnlyWhatIsNew() {
        // Three rows are copied, then deleted from the target by hand; the next copy adds 1, the
        // later row alone, and the target holds only it.
        const QString source = freshPath();
        const QString target = freshPath();
        const auto from = openOrWarn(source);
        const auto to = openOrWarn(target);
        QVERIFY(from && to);
        for (int index = 0; index < 3; ++index)
            QCOMPARE(from->add(rowWith(u"alt-%1"_s.arg(index), u"2026-12-13T08:00:00.000Z"_s)),
                     QString());
        QCOMPARE(from->copyMissingTo(*to).added, 3);
        QVERIFY(RawConnection(target).exec(u"DELETE FROM production"_s));
        const Row later = rowWith(u"neu"_s, u"2026-12-13T09:00:00.000Z"_s);
        QCOMPARE(from->add(later), QString());

        const record::CopiedRows copied = from->copyMissingTo(*to);
        QCOMPARE(copied.problem, QString());
        QCOMPARE(copied.added, 1);
        QCOMPARE(readRuns(*to).rows, QList<Row>{later});
    }

    // A copy that breaks off keeps what it committed and the next one goes
    // on from there.
    void aBrokenOffCopyIsTakenUp() {
        // 1200 rows, ids zeile-0 to zeile-1199, inserted in one transaction by a recursive CTE
        // counting i from 0 to kRows - 1.
        constexpr int kRows = 1200;
        const QString source = freshPath();
        const QString target = freshPath();
        const auto from = openOrWarn(source);
        const auto to = openOrWarn(target);
        QVERIFY(from && to);
        RawConnection raw(source);
        QVERIFY(raw.exec(u"BEGIN"_s));
        QVERIFY(raw.exec(
            u"WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
            "INSERT INTO production (id, time_utc, host, user_name, program, command, port, "
            "device, adapter_serial, identity_before, identity_after, file_name, file_sha256, "
            "record_sent, outcome, exit_status, duration_ms) SELECT 'zeile-' || i, "
            "'2026-12-13T08:00:00.000Z', 'h', 'u', 'krn-pp', 'write', 1, '', '', '', '', '', '', "
            "'', 'Verified', 0, i FROM n"_s.arg(kRows - 1)));
        QVERIFY(raw.exec(u"COMMIT"_s));
        // The trigger aborts the insert of zeile-700, so the first copy stops with a problem after
        // keeping between 1 and 700 rows; once the trigger is dropped, the second copy adds
        // exactly the rest, 1200 minus what the first kept.
        QVERIFY(RawConnection(target).exec(
            u"CREATE TRIGGER bruch BEFORE INSERT ON production WHEN NEW.id = 'zeile-700' BEGIN "
            "SELECT RAISE(ABORT, 'Abbruch'); END"_s));

        const record::CopiedRows broken = from->copyMissingTo(*to);
        QVERIFY(!broken.problem.isEmpty());
        QVERIFY2(broken.added > 0 && broken.added <= 700,
                 qPrintable(QString::number(broken.added)));
        QCOMPARE(readRuns(*to).rows.size(), broken.added);
        QVERIFY(RawConnection(target).exec(u"DROP TRIGGER bruch"_s));
        const record::CopiedRows resumed = from->copyMissingTo(*to);
        QCOMPARE(resumed.problem, QString());
        QCOMPARE(resumed.added, kRows - broken.added);
        QCOMPARE(readRuns(*to).rows.size(), kRows);
    }

    // Four processes add 200 rows each to one new file at once; 800 rows with distinct ids and
    // exactly the expected commands show no row was lost or doubled.
    void writersInSeveralProcessesLoseNoRow() {
        const QString path = freshPath();
        std::vector<std::unique_ptr<QProcess>> writers;
        for (int writer = 0; writer < kWriters; ++writer) {
            writers.push_back(std::make_unique<QProcess>());
            // The writers' stderr goes straight to this process's, so a refused row shows in the
            // test output.
            writers.back()->setProcessChannelMode(QProcess::ForwardedErrorChannel);
            writers.back()->start(
                QCoreApplication::applicationFilePath(),
                {kAddRows, path, QString::number(writer), QString::number(kRowsPerWriter)});
        }
        for (const auto& writer : writers) {
            // Waiting for ready from every writer before any go means all of them have the file
            // open when the rows start.
            QVERIFY(writer->waitForReadyRead(30'000));
            QCOMPARE(writer->readLine().trimmed(), QByteArray(kReady));
        }
        for (const auto& writer : writers) {
            writer->write("go\n");
            writer->closeWriteChannel();
        }
        for (const auto& writer : writers) {
            QVERIFY(writer->waitForFinished(120'000));
            QCOMPARE(writer->exitStatus(), QProcess::NormalExit);
            QCOMPARE(writer->exitCode(), 0);
        }

        const QList<Row> rows = allRows(path);
        QCOMPARE(rows.size(), kWriters * kRowsPerWriter);
        QSet<QString> ids;
        QSet<QString> commands;
        for (const Row& row : rows) {
            ids.insert(row.id);
            commands.insert(row.command);
        }
        QCOMPARE(ids.size(), rows.size());
        QSet<QString> expected;
        for (int writer = 0; writer < kWriters; ++writer)
            for (int index = 0; index < kRowsPerWriter; ++index)
                expected.insert(u"writer %1 row %2"_s.arg(writer).arg(index));
        QCOMPARE(commands, expected);
    }
};

// Runs a helper when the arguments ask for one, without setting up any test; otherwise it fixes
// the local time zone and runs the tests.
int main(int argc, char* argv[]) {
    const QStringList arguments = [&] {
        QStringList list;
        for (int i = 0; i < argc; ++i)
            list += QString::fromLocal8Bit(argv[i]);
        return list;
    }();
    // Exactly five arguments: program, --add-rows, path, writer index and row count.
    if (arguments.size() == 5 && arguments[1] == kAddRows) {
        QCoreApplication app(argc, argv);
        return addRowsAsWriter(arguments[2], arguments[3].toInt(), arguments[4].toInt());
    }
    if (arguments.size() == 3 && arguments[1] == kTakeNumbers) {
        QCoreApplication app(argc, argv);
        return takeNumbers(arguments[2]);
    }
    // No QCoreApplication here: openAsOpener makes its own after dropping root.
    if (arguments.size() == 3 && arguments[1] == kOpen)
        return openAsOpener(argc, argv, arguments[2]);

    // TZ and tzset come before QCoreApplication, so every local date the filters use follows
    // kLocalZone.
    qputenv("TZ", kLocalZone);
    ::tzset();
    QCoreApplication app(argc, argv);
    ProductionRecordTest test;
    // Sets the source path QTest uses for test data, as QTEST_MAIN would.
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_productionrecord.moc"
