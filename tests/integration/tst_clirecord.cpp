/*
 * Integration tests for the krn-pp command line's production record, run against simulated
 * handsets, pseudo-terminals and answering terminals. Each test starts the built CLI, either
 * through runCli or through a QProcess at KRN_PP_CLI_PATH, and then opens the SQLite record
 * directly to check which rows arrived, how they were committed and what a reader sees. The
 * helpers in the anonymous namespace do five jobs: build the parameter file, read rows back, plant
 * a trigger that refuses inserts, gather the database's bytes and count commits in its WAL log.
 * init gives every test function and data row a fresh temporary folder and record path, so no test
 * sees another's file. Some cases send POSIX signals, and others read the record as user nobody
 * through setpriv.
 */
#include "AnsweringTerminal.h"
#include "CliRun.h"
#include "CsvReader.h"
#include "PseudoTerminal.h"
#include "RecordFixtures.h"
#include "SimulatedHandset.h"
#include "WorkbookReader.h"

#include "engine/params/ParameterFile.h"
#include "engine/params/ParameterRecord.h"
#include "engine/record/Origin.h"
#include "engine/record/ProductionRecord.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>
#include <QtEndian>

#include <algorithm>
#include <memory>
#include <vector>

#include <csignal>

namespace {

// The parameter set that the write tests put into geraet.ini through parameterFileText. The frames
// expected elsewhere begin with its anr1 and anr2 values, so changing these means changing those
// expected strings too.
params::ParameterEntries setToWrite() {
    params::ParameterEntries entries;
    entries.anr1 = QStringLiteral("0301234567");
    entries.anr2 = QStringLiteral("112");
    entries.abt2 = QStringLiteral("12");
    entries.abt3 = QStringLiteral("34");
    entries.tsna = QStringLiteral("7");
    entries.feld = QStringLiteral("55");
    entries.tlage = QStringLiteral("120");
    entries.truhe = QStringLiteral("900");
    return entries;
}

// Opens the record at path afresh and returns its rows as readRuns gives them. An empty list
// stands for a record that did not open, so a count check fails instead of dereferencing a null
// record.
QList<record::Row> rowsIn(const QString& path) {
    const record::OpenedRecord opened = record::ProductionRecord::open(path);
    if (!opened.record)
        return {};
    return readRuns(*opened.record).rows;
}

// The reply to the identity query: written back by hand in the interrupted-run test and set on an
// AnsweringTerminal in the list test. Those tests expect the handset to be recorded as
// KRN11M000777. The literal is split in two so the hex escape ends before the digits that follow
// it; C++ hex escapes would otherwise swallow them.
const QByteArray kIdentityReply("\x02KRN11M000777,0301234,0,00050501\x8f\x80"
                                "05015015\x03");

// A record that takes no row, or no row of one kind: a trigger in the file
// refuses them, as a full disk or a broken file would.
bool refuseRows(const QString& path, const QString& which) {
    // A connection name of its own, so this handle neither takes Qt's default connection nor meets
    // one left behind by an earlier call.
    const QString name = QUuid::createUuid().toString(QUuid::WithoutBraces);
    bool made = false;
    {
        // The scope ends db and query before removeDatabase, which Qt expects once no handle to
        // the connection is left.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        QSqlQuery query(db);
        // The which text is pasted after the table name. Empty, the trigger stops every insert
        // into production; a WHEN clause stops only the rows it matches. RAISE(ABORT) fails the
        // insert with the message the tests then look for in standard error. made stays false if
        // the file does not open or a trigger named refuse already exists.
        made = db.open() &&
               query.exec(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON production %1 "
                                         "BEGIN SELECT RAISE(ABORT, 'Platte voll'); END")
                              .arg(which));
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return made;
}

// Every byte SQLite keeps for path: the main file plus its -wal and -shm files where present. A
// search therefore also covers what was not yet checkpointed into the main file. Parts that do not
// open are skipped.
QByteArray bytesOfDatabase(const QString& path) {
    QByteArray bytes;
    for (const QString& part :
         {path, path + QStringLiteral("-wal"), path + QStringLiteral("-shm")}) {
        QFile file(part);
        if (file.open(QIODevice::ReadOnly))
            bytes += file.readAll();
    }
    return bytes;
}

// The transactions committed to a file in WAL mode since its log began, read
// from the log as SQLite writes it: each commit ends with a frame that gives
// the database's size; frames of an older log carry other salts.
int commitsInLog(const QString& path) {
    // Returns -1 when there is no log to open, so a caller can tell a missing log apart from an
    // empty one.
    QFile log(path + QStringLiteral("-wal"));
    if (!log.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray bytes = log.readAll();
    // The sizes of the WAL header and of each frame header, as SQLite lays them out. Every word
    // read from them is a big-endian 32-bit value.
    constexpr qsizetype kLogHeader = 32;
    constexpr qsizetype kFrameHeader = 24;
    // A log shorter than its header holds no frame, so it has zero commits.
    if (bytes.size() < kLogHeader)
        return 0;
    const auto word = [&bytes](qsizetype at) { return qFromBigEndian<quint32>(bytes.data() + at); };
    // A frame is its header plus one page, the page size being the header word at offset 8. With
    // 4096-byte pages a frame takes 4120 bytes, and frames start at 32, 4152, 8272 and so on.
    const qsizetype frameSize = kFrameHeader + word(8);
    int commits = 0;
    // The loop bound counts only whole frames; a torn last frame is left out.
    for (qsizetype at = kLogHeader; at + frameSize <= bytes.size(); at += frameSize) {
        // A frame's words at 8 and 12 must match the header's salts at 16 and 20. The first frame
        // that does not is left over from an older log written in the same place, and ends the
        // count.
        if (word(at + 8) != word(16) || word(at + 12) != word(20))
            break;
        // The word at offset 4 is non-zero only in a commit frame, where it gives the database's
        // size in pages. Each such frame is therefore one transaction.
        commits += word(at + 4) != 0 ? 1 : 0;
    }
    return commits;
}

} // namespace

// krn-pp's rows in the production record: one per handset, committed before
// the result is told, readable again with "records".
class CliRecordTest : public QObject {
    Q_OBJECT

private:
    // The fresh folder for each test; replacing it in init drops the previous folder with its
    // files.
    std::unique_ptr<QTemporaryDir> dir_;
    // The path passed with --record. It is not created here, so each test decides for itself
    // whether the file exists before the run.
    QString record_;

private Q_SLOTS:
    // Qt Test calls init before every test function and every data row, so each case starts with
    // an empty folder.
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        record_ = dir_->filePath(QStringLiteral("linie.sqlite"));
    }

    // Two simulated handsets with serials 1 and 2 are written in one call. Each gets its own row,
    // and a write that keeps the identity records the same identity before and after.
    void aWriteOnTwoPortsAddsARowPerHandset() {
        const SimulatedHandset first({QStringLiteral("--serial"), QStringLiteral("1")});
        const SimulatedHandset second({QStringLiteral("--serial"), QStringLiteral("2")});
        const QString file =
            writeFile(*dir_, QStringLiteral("geraet.ini"), params::parameterFileText(setToWrite()));

        const Run run = runCli({QStringLiteral("--record"), record_, QStringLiteral("--device"),
                                first.devicePath(), QStringLiteral("--device"), second.devicePath(),
                                QStringLiteral("write"), file});

        QCOMPARE(run.exitCode, 0);
        const QList<record::Row> rows = rowsIn(record_);
        QCOMPARE(rows.size(), 2);
        QSet<QString> identities;
        for (const record::Row& row : rows) {
            QCOMPARE(row.program, QStringLiteral("krn-pp"));
            QCOMPARE(row.command, QStringLiteral("write"));
            QCOMPARE(row.identityBefore, row.identityAfter);
            identities.insert(row.identityAfter);
            // Ports are numbered in the order of the --device options, the first being port 1.
            QCOMPARE(row.device, row.port == 1 ? first.devicePath() : second.devicePath());
            // Only the file's name is kept, without the temporary folder it came from.
            QCOMPARE(row.file, QStringLiteral("geraet.ini"));
            // The digest must match the record's own helper run on the same file.
            QCOMPARE(row.fileSha256, *record::fileSha256(file));
            // The frame sent starts with the identity read back, followed by the first numbers of
            // setToWrite.
            QVERIFY2(row.recordSent.startsWith(QStringLiteral("<STX>P:") + row.identityAfter +
                                               QStringLiteral(",0301234567,112,00123407")),
                     qPrintable(row.recordSent));
            QCOMPARE(row.outcome, QStringLiteral("Verified"));
            QCOMPARE(row.status, 0);
            QVERIFY(row.time.isValid());
            QVERIFY(!row.id.isEmpty());
        }
        // The serials given to the simulators reappear as the last digits of the identities.
        QCOMPARE(identities,
                 (QSet<QString>{QStringLiteral("KRN11B000001"), QStringLiteral("KRN11B000002")}));
    }

    // The handsets of one call reach their rows together, and each such group
    // costs the file one commit, not one a row. Another station holding the
    // file keeps it in WAL mode, where every commit stays countable.
    void theRowsOfOneCallAreCommittedTogether() {
        // Four handsets: one commit per row would show up as eight commits, far above the bound
        // checked below.
        std::vector<std::unique_ptr<SimulatedHandset>> handsets;
        QStringList arguments{QStringLiteral("--record"), record_};
        for (int n = 1; n <= 4; ++n) {
            handsets.push_back(std::make_unique<SimulatedHandset>(
                QStringList{QStringLiteral("--serial"), QString::number(n)}));
            arguments << QStringLiteral("--device") << handsets.back()->devicePath();
        }
        arguments << QStringLiteral("write")
                  << writeFile(*dir_, QStringLiteral("geraet.ini"),
                               params::parameterFileText(setToWrite()));
        // The first open creates the record and is closed at once. The second stays open through
        // the run as the other station named above.
        QVERIFY(record::ProductionRecord::open(record_).record);
        const record::OpenedRecord otherStation = record::ProductionRecord::open(record_);
        QVERIFY(otherStation.record);
        // Before the run the log must exist and hold no commit, so every commit counted later
        // belongs to the run.
        QCOMPARE(commitsInLog(record_), 0);

        const Run run = runCli(arguments);

        QCOMPARE(run.exitCode, 0);
        const QList<record::Row> rows = rowsIn(record_);
        QCOMPARE(rows.size(), 4);
        for (const record::Row& row : rows)
            QCOMPARE(row.outcome, QStringLiteral("Verified"));
        // Eight rows, begun and completed: two groups; a loaded machine may
        // bring a reply later than the wait for it, never one commit a row.
        const int commits = commitsInLog(record_);
        // Two commits is the grouped case. Up to four allows a late reply to split a group, while
        // eight would mean one commit per row.
        QVERIFY2(commits >= 2 && commits <= 4, qPrintable(QString::number(commits)));
    }

    // A group the record refuses goes row by row: the refused rows are kept
    // elsewhere, and the handset is written all the same; the others go where
    // they belong, and the other handset's run goes on as if nothing had
    // happened.
    void aRowRefusedInAGroupCostsTheOthersNothing() {
        const SimulatedHandset first({QStringLiteral("--serial"), QStringLiteral("1")});
        const SimulatedHandset second({QStringLiteral("--serial"), QStringLiteral("2")});
        QVERIFY(record::ProductionRecord::open(record_).record);
        // Only rows naming the second handset's device are refused, its begun row and its
        // completion alike.
        QVERIFY(
            refuseRows(record_, QStringLiteral("WHEN NEW.device = '%1'").arg(second.devicePath())));
        // XDG_DATA_HOME points the station's default file into the temporary folder, where the
        // test reads it back below.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        const QString data = dir_->filePath(QStringLiteral("data"));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), data);

        const Run run = runCli({QStringLiteral("--record"), record_, QStringLiteral("--device"),
                                first.devicePath(), QStringLiteral("--device"), second.devicePath(),
                                QStringLiteral("write"),
                                writeFile(*dir_, QStringLiteral("geraet.ini"),
                                          params::parameterFileText(setToWrite()))},
                               environment);

        // Status 6 reports the record's failure, although both handsets were written.
        QCOMPARE(run.exitCode, 6);
        const QString defaultFile = data + QStringLiteral("/KRN/produktion.sqlite");
        QVERIFY2(run.err.contains(QStringLiteral("Zeile stattdessen in \"%1\"").arg(defaultFile)),
                 qPrintable(run.err));
        // The second handset was still addressed, so the message for an untouched handset must not
        // appear.
        QVERIFY2(!run.err.contains(QStringLiteral("nicht angesprochen")), qPrintable(run.err));
        // The given record keeps only the first handset's row.
        const QList<record::Row> kept = rowsIn(record_);
        QCOMPARE(kept.size(), 1);
        QCOMPARE(kept.first().device, first.devicePath());
        QCOMPARE(kept.first().outcome, QStringLiteral("Verified"));
        // The refused row reached the default file whole, with the handset's own outcome and
        // status 0.
        const QList<record::Row> elsewhere = rowsIn(defaultFile);
        QCOMPARE(elsewhere.size(), 1);
        QCOMPARE(elsewhere.first().device, second.devicePath());
        QCOMPARE(elsewhere.first().outcome, QStringLiteral("Verified"));
        QCOMPARE(elsewhere.first().status, 0);
    }

    // A line stops a run with SIGINT or SIGTERM: the waits end at once, long
    // before the reply timer (3 s), and every handset's row says so.
    void aSignalStopsTheRunWithItsRowsComplete_data() {
        // Two signals with two handset counts, so both a single row and a group are stopped.
        QTest::addColumn<int>("signal");
        QTest::addColumn<int>("handsets");
        QTest::newRow("SIGTERM, one handset") << int(SIGTERM) << 1;
        QTest::newRow("SIGINT, three handsets") << int(SIGINT) << 3;
    }
    void aSignalStopsTheRunWithItsRowsComplete() {
        QFETCH(int, signal);
        QFETCH(int, handsets);
        // Silent handsets never answer, so the run stays in its wait for the 3 s reply timer until
        // the signal comes.
        std::vector<std::unique_ptr<SimulatedHandset>> silent;
        QStringList arguments{QStringLiteral("--record"), record_};
        for (int n = 0; n < handsets; ++n) {
            silent.push_back(
                std::make_unique<SimulatedHandset>(QStringList{QStringLiteral("--silent")}));
            arguments << QStringLiteral("--device") << silent.back()->devicePath();
        }
        // The command is service rest; its frame is what the stopped rows must show as sent.
        arguments << QStringLiteral("service") << QStringLiteral("rest");
        QProcess process;
        // Timed from start, so the 2500 ms bound covers the 500 ms pause plus the stop and still
        // stays under the reply timer.
        QElapsedTimer clock;
        clock.start();
        process.start(QStringLiteral(KRN_PP_CLI_PATH), arguments);
        QVERIFY(process.waitForStarted());
        // The pause gives the CLI time to begin its rows and send its frames; the recordSent check
        // below shows the frame had gone out.
        QTest::qWait(500);

        ::kill(pid_t(process.processId()), signal);

        // Five seconds only catches a hung process; the real bound is the elapsed-time check that
        // follows.
        QVERIFY(process.waitForFinished(5000));
        QVERIFY2(clock.elapsed() < 2500, qPrintable(QString::number(clock.elapsed())));
        // A normal exit with code 10 shows the CLI handled the signal and ended by itself rather
        // than being ended by it.
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 10);
        const QString err = QString::fromUtf8(process.readAllStandardError());
        QVERIFY2(err.contains(QStringLiteral("abgebrochen: %1 beendete den Lauf")
                                  .arg(signal == SIGINT ? QStringLiteral("SIGINT")
                                                        : QStringLiteral("SIGTERM"))),
                 qPrintable(err));
        // One row per handset, each completed as Stopped with status 10, none left merely begun.
        const QList<record::Row> rows = rowsIn(record_);
        QCOMPARE(rows.size(), handsets);
        for (const record::Row& row : rows) {
            QCOMPARE(row.outcome, QStringLiteral("Stopped"));
            QCOMPARE(row.status, 10);
            QCOMPARE(row.recordSent, QStringLiteral("<STX>S<ETX>"));
        }
    }

    // The row of a run that can change the handset is committed before the
    // first frame that can: killed right then, the run still shows, as
    // interrupted, naming the handset as it was read.
    void aRowIsBegunBeforeTheHandsetIsTouched_data() {
        // arguments holds the words that follow the device, with SET and LIST replaced by real
        // files below. identityBefore is what the row must name, and recordSent is the start of
        // what the row records as sent.
        QTest::addColumn<QString>("arguments");
        QTest::addColumn<QString>("identityBefore");
        QTest::addColumn<QString>("recordSent");
        // The identity kIdentityReply is recorded as. Only the write cases read the identity, so
        // the other cases expect an empty one.
        const QString found = QStringLiteral("KRN11M000777");
        QTest::newRow("write") << QStringLiteral("write SET") << found
                               << QStringLiteral("<STX>P:KRN11M000777,0301234567,");
        // With --identity the frame carries the new identity, while identityBefore still names the
        // one that was read.
        QTest::newRow("write --identity")
            << QStringLiteral("write SET --identity KRN11D000042") << found
            << QStringLiteral("<STX>P:KRN11D000042,0301234567,");
        // A list row records the list's name and length rather than a frame: two lines with colour
        // 2 read as L:201, 2 Zeilen.
        QTest::newRow("list") << QStringLiteral("list LIST --colour 2") << QString()
                              << QStringLiteral("L:201, 2 Zeilen");
        QTest::newRow("rest") << QStringLiteral("service rest") << QString()
                              << QStringLiteral("<STX>S<ETX>");
        QTest::newRow("register") << QStringLiteral("service register 4711") << QString()
                                  << QStringLiteral("AT ^ SOAC*,1");
        QTest::newRow("calibrate")
            << QStringLiteral("service calibrate") << QString() << QStringLiteral("<SOH>(LA)<ETX>");
    }
    void aRowIsBegunBeforeTheHandsetIsTouched() {
        QFETCH(QString, arguments);
        QFETCH(QString, identityBefore);
        QFETCH(QString, recordSent);
        // A bare pseudo-terminal: nothing answers unless the test writes, so the CLI stops at its
        // first frame.
        PseudoTerminal line;
        QVERIFY(line.isValid());
        // Split on single spaces; the placeholders SET and LIST become paths of files in the
        // temporary folder.
        QStringList words = arguments.split(u' ');
        words.replaceInStrings(QStringLiteral("SET"),
                               writeFile(*dir_, QStringLiteral("geraet.ini"),
                                         params::parameterFileText(setToWrite())));
        words.replaceInStrings(QStringLiteral("LIST"),
                               writeFile(*dir_, QStringLiteral("Liste1.txt"), "AB\r\nCD\r\n"));
        QProcess process;
        process.start(QStringLiteral(KRN_PP_CLI_PATH),
                      QStringList{QStringLiteral("--record"), record_, QStringLiteral("--device"),
                                  line.devicePath()} +
                          words);
        // The first frame the CLI sends. A frame that began with STX but has not yet ended with
        // ETX is read once more to get its end.
        QByteArray first = line.read(1);
        if (first.startsWith('\x02') && !first.endsWith('\x03'))
            first += line.read(1);
        // Only write asks for the identity first. The test answers it, then waits for the next
        // frame, the one that can change the handset, before the kill.
        if (first == QByteArrayLiteral("\x02P?\x03")) {
            line.write(kIdentityReply);
            QVERIFY(!line.read(1).isEmpty());
        }

        // QProcess::kill sends SIGKILL, leaving the CLI no chance to complete its row. Whatever
        // the record holds was committed before that frame went out.
        process.kill();
        QVERIFY(process.waitForFinished(5000));

        // Exactly one row, left with the record's interrupted outcome and status.
        const QList<record::Row> rows = rowsIn(record_);
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first().outcome, QString::fromLatin1(record::kInterruptedOutcome));
        QCOMPARE(rows.first().status, record::kInterruptedStatus);
        QCOMPARE(rows.first().identityBefore, identityBefore);
        QVERIFY2(rows.first().recordSent.startsWith(recordSent),
                 qPrintable(rows.first().recordSent));
    }

    // A list is kept as its file's name and SHA-256 and its number of lines,
    // not as the whole of it; write --identity names the handset as it was.
    void aListAndANewIdentityAreRowsOfTheirOwnKind() {
        // The terminal gives the identity reply and acknowledges every other frame, so both the
        // list and the write end with 0.
        AnsweringTerminal terminal;
        terminal.setIdentityReply(kIdentityReply);
        terminal.acknowledgeEveryFrame();
        // Three lines, each ending in CR LF, so the row counts 3 Zeilen.
        const QString list = writeFile(*dir_, QStringLiteral("Liste1.txt"),
                                       "00001 3F 7 A1\r\n00002 3F 7 A2\r\n"
                                       "00003 40 2 B1\r\n");
        const QString set =
            writeFile(*dir_, QStringLiteral("geraet.ini"), params::parameterFileText(setToWrite()));
        const QStringList onTerminal{QStringLiteral("--record"), record_,
                                     QStringLiteral("--device"), terminal.devicePath()};

        // The two runs go in turn, and their rows come back in that order, list first.
        QCOMPARE(runCli(onTerminal + QStringList{QStringLiteral("list"), list}).exitCode, 0);
        QCOMPARE(runCli(onTerminal +
                        QStringList{QStringLiteral("write"), set, QStringLiteral("--identity"),
                                    QStringLiteral("KRN11D000042"), QStringLiteral("--no-verify")})
                     .exitCode,
                 0);

        const QList<record::Row> rows = rowsIn(record_);
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows.at(0).file, QStringLiteral("Liste1.txt"));
        QCOMPARE(rows.at(0).fileSha256, *record::fileSha256(list));
        // No colour is given here; compare L:201, 2 Zeilen for a two-line list with --colour 2 in
        // the interrupted-run data.
        QCOMPARE(rows.at(0).recordSent, QStringLiteral("L:101, 3 Zeilen"));
        QCOMPARE(rows.at(0).outcome, QStringLiteral("Acknowledged"));
        // identityBefore is what the terminal reported, and identityAfter is the identity given
        // with --identity.
        QCOMPARE(rows.at(1).identityBefore, QStringLiteral("KRN11M000777"));
        QCOMPARE(rows.at(1).identityAfter, QStringLiteral("KRN11D000042"));
        QCOMPARE(rows.at(1).status, 0);
    }

    // A record that fails does not cost the row: it goes to the station's
    // default file, and the handset is written all the same. Where no record
    // takes the begun row, the handset stays untouched; a completion that no
    // record takes goes to standard error. Each way is one message, and
    // status 6.
    void aFailingRecordKeepsTheRowElsewhere_data() {
        // refused is the WHEN clause for refuseRows, empty for every row. defaultUsable says
        // whether the default file can open, and touched whether the handset must see its frame.
        // said is the message expected, and rowsInDefault counts the rows that land in the default
        // file.
        QTest::addColumn<QString>("refused");
        QTest::addColumn<bool>("defaultUsable");
        QTest::addColumn<bool>("touched");
        QTest::addColumn<QString>("said");
        QTest::addColumn<int>("rowsInDefault");
        // The handset's own outcome: the record failing does not change it.
        QTest::addColumn<int>("rowStatus");
        // Both the begun row and its completion are refused. They end up as one completed row in
        // the default file.
        QTest::newRow("every row, default file usable")
            << QString() << true << true << QStringLiteral("Zeile stattdessen in") << 1 << 0;
        // Only completions are refused: the begun row stays in the given record, and the
        // completion goes to the default file.
        QTest::newRow("the completion, default file usable")
            << QStringLiteral("WHEN NEW.begun = 0") << true << true
            << QStringLiteral("Zeile stattdessen in") << 1 << 0;
        // Nothing takes the begun row, so the CLI stops before sending any frame.
        QTest::newRow("every row, no default file")
            << QString() << false << false
            << QStringLiteral("Gerät nicht angesprochen: seine Zeile ließ sich nicht festhalten")
            << 0 << 0;
        // The begun row went in, so the handset was written. Its completion has nowhere to go but
        // standard error, as CSV.
        QTest::newRow("the completion, no default file")
            << QStringLiteral("WHEN NEW.begun = 0") << false << true
            << QStringLiteral("Zeile in keinem Protokoll; hier als CSV:") << 0 << 0;
    }
    void aFailingRecordKeepsTheRowElsewhere() {
        QFETCH(QString, refused);
        QFETCH(bool, defaultUsable);
        QFETCH(bool, touched);
        QFETCH(QString, said);
        QFETCH(int, rowsInDefault);
        QFETCH(int, rowStatus);
        // The record is created first, so the trigger has a production table to attach to.
        QVERIFY(record::ProductionRecord::open(record_).record);
        QVERIFY(refuseRows(record_, refused));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        const QString data = dir_->filePath(QStringLiteral("data"));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), data);
        const QString defaultFile = data + QStringLiteral("/KRN/produktion.sqlite");
        // A folder where the file should be: no record opens there.
        if (!defaultUsable)
            QVERIFY(QDir().mkpath(defaultFile));
        // The terminal acknowledges every frame and keeps what it got, so touched can be checked
        // by counting frames.
        AnsweringTerminal terminal;
        terminal.acknowledgeEveryFrame();

        const Run run =
            runCli({QStringLiteral("--record"), record_, QStringLiteral("--device"),
                    terminal.devicePath(), QStringLiteral("service"), QStringLiteral("rest")},
                   environment);

        // Every case ends with 6. Standard error carries the trigger's message and a single
        // krn-pp: prefix, that is, exactly one message.
        QCOMPARE(run.exitCode, 6);
        QVERIFY2(run.err.contains(said), qPrintable(run.err));
        QVERIFY2(run.err.contains(QStringLiteral("Platte voll")), qPrintable(run.err));
        QCOMPARE(run.err.count(QStringLiteral("krn-pp: ")), 1);
        // A short wait lets a frame still in transit reach the terminal's list before it is
        // counted.
        QTest::qWait(50);
        QCOMPARE(terminal.frames().size(), touched ? 1 : 0);
        // Only a row whose handset was touched is printed for want of a record.
        const QStringList lines = run.err.split(u'\n');
        // A CSV row of this run would hold the program and the command between commas.
        const bool printed = std::any_of(lines.cbegin(), lines.cend(), [](const QString& line) {
            return line.contains(QStringLiteral(",krn-pp,service rest,"));
        });
        QCOMPARE(printed, !defaultUsable && touched);
        // Only when the default file opens is there a row to read. Its status is the handset's
        // own, and begun is false for a completed row.
        if (defaultUsable) {
            const QList<record::Row> kept = rowsIn(defaultFile);
            QCOMPARE(kept.size(), rowsInDefault);
            QCOMPARE(kept.first().status, rowStatus);
            QVERIFY(!kept.first().begun);
        }
    }

    // Numbers from the record's range, one per handset, across processes; a
    // handset that has one of them keeps it, a number of a failed run is
    // never given again, and a range not set or used up touches nothing.
    void identityNextNumbersTheHandsetsFromTheRecord() {
        const QString set =
            writeFile(*dir_, QStringLiteral("geraet.ini"), params::parameterFileText(setToWrite()));
        {
            const record::OpenedRecord opened = record::ProductionRecord::open(record_);
            QVERIFY(opened.record);
            // The range is B from 1 to 5. setRange answers with an empty string when it took the
            // range, a message otherwise.
            QCOMPARE(opened.record->setRange({QChar(u'B'), 1, 5}), QString());
        }
        // Four handsets with serials 11 to 14; before any numbering their identities end in these
        // serials, as KRN11B000014 shows below.
        std::vector<std::unique_ptr<SimulatedHandset>> tray;
        for (const char* serial : {"11", "12", "13", "14"})
            tray.push_back(std::make_unique<SimulatedHandset>(
                QStringList{QStringLiteral("--serial"), QString::fromLatin1(serial)}));
        // Builds a write --identity next call on the chosen handsets from the tray, with the
        // option letter that picks the range.
        const auto writeNext = [&](QList<int> handsets, const QString& option) {
            QStringList arguments{QStringLiteral("--record"), record_};
            for (int handset : handsets)
                arguments << QStringLiteral("--device") << tray.at(handset)->devicePath();
            return arguments + QStringList{QStringLiteral("write"),      set,
                                           QStringLiteral("--identity"), QStringLiteral("next"),
                                           QStringLiteral("--option"),   option};
        };
        // Reads each handset's identity without touching the record, using --no-record and
        // identify and keeping the first word of standard output.
        const auto identities = [&] {
            QStringList found;
            for (const auto& handset : tray) {
                const Run run = runCli({QStringLiteral("--no-record"), QStringLiteral("--device"),
                                        handset->devicePath(), QStringLiteral("identify")});
                found << QString::fromUtf8(run.out).section(u' ', 0, 0);
            }
            return found;
        };

        QProcess one;
        QProcess other;
        // Two processes take numbers from the same range at once; between them they get three
        // numbers, none twice.
        one.start(QStringLiteral(KRN_PP_CLI_PATH), writeNext({0, 1}, QStringLiteral("B")));
        other.start(QStringLiteral(KRN_PP_CLI_PATH), writeNext({2}, QStringLiteral("B")));
        QVERIFY(one.waitForFinished(20000) && other.waitForFinished(20000));
        QCOMPARE(one.exitCode(), 0);
        QCOMPARE(other.exitCode(), 0);
        // The first three handsets are sorted, since the two processes can finish in either order;
        // they must hold 1, 2 and 3.
        QStringList given = identities().mid(0, 3);
        std::sort(given.begin(), given.end());
        QCOMPARE(given, (QStringList{QStringLiteral("KRN11B000001"), QStringLiteral("KRN11B000002"),
                                     QStringLiteral("KRN11B000003")}));
        const QStringList before = identities();

        // Writing the same three handsets again with next must leave each with the number it
        // already has.
        QCOMPARE(runCli(writeNext({0, 1, 2}, QStringLiteral("B"))).exitCode, 0);
        QCOMPARE(identities(), before);

        // There is no range for M, so the run ends with status 6 and the fourth handset keeps the
        // identity it had.
        const Run noRange = runCli(writeNext({3}, QStringLiteral("M")));
        QCOMPARE(noRange.exitCode, 6);
        QVERIFY2(noRange.err.contains(QStringLiteral("kein Nummernbereich für Option M")),
                 qPrintable(noRange.err));
        QCOMPARE(identities().at(3), QStringLiteral("KRN11B000014"));

        {
            // A refusing handset: its run takes number 4 and fails with status 3.
            const SimulatedHandset refusing({QStringLiteral("--nak")});
            const Run failed = runCli(
                {QStringLiteral("--record"), record_, QStringLiteral("--device"),
                 refusing.devicePath(), QStringLiteral("write"), set, QStringLiteral("--identity"),
                 QStringLiteral("next"), QStringLiteral("--option"), QStringLiteral("B")});
            QCOMPARE(failed.exitCode, 3);
        }
        const record::OpenedRecord opened = record::ProductionRecord::open(record_);
        // Number 4 counts as taken although its run failed, so the next call on the fourth handset
        // gets 5.
        QVERIFY(opened.record->wasTaken(QStringLiteral("KRN11B000004")).taken);
        QCOMPARE(runCli(writeNext({3}, QStringLiteral("B"))).exitCode, 0);
        QCOMPARE(identities().at(3), QStringLiteral("KRN11B000005"));

        // The rows are counted before the range runs out, to show that the refused call adds none.
        const qsizetype rowsBefore = rowsIn(record_).size();
        const SimulatedHandset late({QStringLiteral("--serial"), QStringLiteral("99")});
        const Run usedUp =
            runCli({QStringLiteral("--record"), record_, QStringLiteral("--device"),
                    late.devicePath(), QStringLiteral("write"), set, QStringLiteral("--identity"),
                    QStringLiteral("next"), QStringLiteral("--option"), QStringLiteral("B")});
        // Numbers 1 to 5 are all given out, so the call ends with status 6 and the used-up
        // message, before any row is begun.
        QCOMPARE(usedUp.exitCode, 6);
        QVERIFY2(usedUp.err.contains(
                     QStringLiteral("Nummernbereich KRN11B 000001–000005 ist aufgebraucht")),
                 qPrintable(usedUp.err));
        QCOMPARE(rowsIn(record_).size(), rowsBefore);
    }

    void failuresAreRowsToo() {
        // Every frame is answered with the same three-byte reply, which the CLI takes as a
        // refusal: status 3, outcome Refused, and still a row.
        AnsweringTerminal refusing;
        refusing.answerEveryFrameWith(QByteArray("\x02\x15\x03"));

        const Run run =
            runCli({QStringLiteral("--record"), record_, QStringLiteral("--device"),
                    refusing.devicePath(), QStringLiteral("service"), QStringLiteral("rest")});

        QCOMPARE(run.exitCode, 3);
        const QList<record::Row> rows = rowsIn(record_);
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first().command, QStringLiteral("service rest"));
        QCOMPARE(rows.first().recordSent, QStringLiteral("<STX>S<ETX>"));
        QCOMPARE(rows.first().outcome, QStringLiteral("Refused"));
        QCOMPARE(rows.first().status, 3);
    }

    // The PIN never reaches the record, not even its length.
    void thePinIsNotInTheDatabase() {
        const SimulatedHandset handset;

        // The PIN comes on standard input, asked for by '-' in place of the number, so it never
        // appears among the arguments.
        const Run run = runCli({QStringLiteral("--record"), record_, QStringLiteral("--device"),
                                handset.devicePath(), QStringLiteral("service"),
                                QStringLiteral("register"), QStringLiteral("-")},
                               QProcessEnvironment::systemEnvironment(), "47110815\n");

        QCOMPARE(run.exitCode, 0);
        const QList<record::Row> rows = rowsIn(record_);
        QCOMPARE(rows.size(), 1);
        // The command shows * where the PIN went, and the frame recorded as sent masks it the same
        // way.
        QCOMPARE(rows.first().command, QStringLiteral("service register *"));
        QCOMPARE(rows.first().recordSent, QStringLiteral("AT ^ SOAC*,1<CR>"));
        // Every byte of the main file, -wal and -shm is searched for the PIN digits, so rows not
        // yet checkpointed are searched too.
        QVERIFY(!bytesOfDatabase(record_).contains("47110815"));
    }

    // Before any handset is touched.
    void anUnusableRecordEndsTheRunWith6_data() {
        // content is written as the record file. Empty content makes a folder in its place
        // instead, and reason is then empty, which any message contains.
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("reason");
        QTest::newRow("not a database")
            << QByteArray("Das ist keine Datenbank.\n") << QStringLiteral("keine SQLite-Datenbank");
        QTest::newRow("a folder") << QByteArray() << QString();
    }
    void anUnusableRecordEndsTheRunWith6() {
        QFETCH(QByteArray, content);
        QFETCH(QString, reason);
        if (content.isEmpty())
            QVERIFY(QDir(dir_->path()).mkdir(QStringLiteral("linie.sqlite")));
        else
            QVERIFY(!writeFile(*dir_, QStringLiteral("linie.sqlite"), content).isEmpty());
        AnsweringTerminal terminal;
        terminal.acknowledgeEveryFrame();

        const Run run =
            runCli({QStringLiteral("--record"), record_, QStringLiteral("--device"),
                    terminal.devicePath(), QStringLiteral("service"), QStringLiteral("rest")});

        // Status 6, with a single message that starts by naming the record and, for the
        // non-database case, adds the reason.
        QCOMPARE(run.exitCode, 6);
        QVERIFY2(
            run.err.startsWith(QStringLiteral("krn-pp: Produktionsprotokoll \"%1\"").arg(record_)),
            qPrintable(run.err));
        QVERIFY2(run.err.contains(reason), qPrintable(run.err));
        // After 100 ms the terminal has still received no frame: the record is checked before the
        // handset.
        QTest::qWait(100);
        QVERIFY(terminal.frames().isEmpty());
    }

    void noRecordKeepsNone() {
        const SimulatedHandset handset;
        // The station's default path in this environment is removed first, so its absence after
        // the run shows that --no-record created nothing.
        const QString defaultRecord = record::ProductionRecord::defaultPath();
        QFile::remove(defaultRecord);

        const Run run = runCli(onDevice(
            handset.devicePath(), {QStringLiteral("--no-record"), QStringLiteral("identify")}));

        QCOMPARE(run.exitCode, 0);
        QVERIFY(!QFile::exists(defaultRecord));
    }

    // Processes that write the same file at once all get their rows.
    void concurrentCallsLoseNoRow() {
        // Four processes of two handsets each are started without waiting, so their writes to the
        // one file overlap.
        constexpr int kCalls = 4;
        std::vector<std::unique_ptr<SimulatedHandset>> handsets;
        std::vector<std::unique_ptr<QProcess>> calls;
        for (int call = 0; call < kCalls; ++call) {
            QStringList arguments{QStringLiteral("--record"), record_};
            for (int port = 0; port < 2; ++port) {
                handsets.push_back(std::make_unique<SimulatedHandset>());
                arguments << QStringLiteral("--device") << handsets.back()->devicePath();
            }
            arguments << QStringLiteral("identify");
            calls.push_back(std::make_unique<QProcess>());
            calls.back()->start(QStringLiteral(KRN_PP_CLI_PATH), arguments);
        }
        for (const auto& call : calls) {
            QVERIFY(call->waitForFinished(20000));
            QCOMPARE(call->exitCode(), 0);
        }

        // Eight rows from eight different devices, with eight different ids: no row was lost or
        // merged.
        const QList<record::Row> rows = rowsIn(record_);
        QCOMPARE(rows.size(), 2 * kCalls);
        QSet<QString> devices;
        QSet<QString> ids;
        for (const record::Row& row : rows) {
            devices.insert(row.device);
            ids.insert(row.id);
        }
        QCOMPARE(devices.size(), 2 * kCalls);
        QCOMPARE(ids.size(), 2 * kCalls);
    }

    // The quality office reads a station's file with read access only: a
    // file of mode 0444 in a folder it may not write, while the station still
    // has it open (its WAL files read-only to the reader) and after it left.
    void readersNeedNoWriteAccess_data() {
        QTest::addColumn<bool>("writerOpen");
        QTest::newRow("while a station writes") << true;
        QTest::newRow("after the station left") << false;
    }
    void readersNeedNoWriteAccess() {
        QFETCH(bool, writerOpen);
        const QString folder = dir_->filePath(QStringLiteral("linie"));
        QVERIFY(QDir().mkpath(folder));
        const QString path = folder + QStringLiteral("/produktion.sqlite");
        // One row for the reader to find, written by this process acting as the station.
        record::Row row = record::startRow(QStringLiteral("krn-pp"), QStringLiteral("write"));
        row.identityAfter = QStringLiteral("KRN11D004711");
        // Held in a unique_ptr so that reset can close the station in the case that asks for no
        // writer.
        auto station = std::make_unique<record::OpenedRecord>(record::ProductionRecord::open(path));
        QVERIFY(station->record);
        QCOMPARE(station->record->add(row), QString());
        if (!writerOpen)
            station.reset();
        // Read access for everyone and write access for no one, applied to each part of the
        // database that exists.
        const QFileDevice::Permissions readable =
            QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
        for (const QString& part :
             {path, path + QStringLiteral("-wal"), path + QStringLiteral("-shm")}) {
            if (QFile::exists(part))
                QVERIFY(QFile::setPermissions(part, readable));
        }
        // The folders keep write access for their owner only, so user nobody cannot create any
        // file beside the database, a journal or -shm included.
        QVERIFY(QFile::setPermissions(dir_->path(),
                                      readable | QFileDevice::ExeOwner | QFileDevice::ExeGroup |
                                          QFileDevice::ExeOther | QFileDevice::WriteOwner));
        QVERIFY(QFile::setPermissions(folder, readable | QFileDevice::ExeOwner |
                                                  QFileDevice::ExeGroup | QFileDevice::ExeOther |
                                                  QFileDevice::WriteOwner));
        // With the station open its WAL file exists; once closed, the last connection has removed
        // it.
        QCOMPARE(QFile::exists(path + QStringLiteral("-wal")), writerOpen);
        // A snapshot of the folder's files, compared after the readers have run.
        const QStringList filesBefore = QDir(folder).entryList(QDir::Files);

        // A plain listing, --summary and --csv in turn, each run as user nobody through setpriv
        // with every group dropped.
        for (const QStringList& how : {QStringList{}, QStringList{QStringLiteral("--summary")},
                                       QStringList{QStringLiteral("--csv")}}) {
            QProcess reader;
            reader.start(
                QStringLiteral("setpriv"),
                QStringList{QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"),
                            QStringLiteral("--clear-groups"), QStringLiteral(KRN_PP_CLI_PATH),
                            QStringLiteral("records"), QStringLiteral("--record"), path} +
                    how);
            QVERIFY(reader.waitForFinished(30'000));
            const QByteArray out = reader.readAllStandardOutput();
            QVERIFY2(reader.exitCode() == 0, reader.readAllStandardError().constData());
            // The listing and the CSV show the row's identity, while the summary shows its
            // figures, each 1 for the single row.
            if (how.isEmpty() || how.first() == QStringLiteral("--csv"))
                QVERIFY2(out.contains("KRN11D004711"), out.constData());
            else
                QVERIFY2(out.contains("      1       1         1"), out.constData());
        }
        // No reader left any file behind in the folder.
        QCOMPARE(QDir(folder).entryList(QDir::Files), filesBefore);
    }

    void rangesAreSetAndListed() {
        const QStringList onRecord{QStringLiteral("--record"), record_};
        // Setting B to 100-102 answers with the range written out in six digits.
        QCOMPARE(runCli(onRecord + QStringList{QStringLiteral("range"), QStringLiteral("B"),
                                               QStringLiteral("100-102")})
                     .out,
                 QByteArray("Nummernbereich KRN11B 000100–000102 gesetzt\n"));
        // A lowercase option is accepted and later listed as D. The range 0-999999 is the widest
        // that six digits allow.
        QCOMPARE(runCli(onRecord + QStringList{QStringLiteral("range"), QStringLiteral("d"),
                                               QStringLiteral("0-999999")})
                     .exitCode,
                 0);
        {
            const record::OpenedRecord opened = record::ProductionRecord::open(record_);
            QVERIFY(opened.record);
            // One B number taken directly from the record is the first of the range.
            QCOMPARE(opened.record->takeNextNumber(u'B', QStringLiteral("lauf")).identity,
                     QStringLiteral("KRN11B000100"));
        }
        const Run listed = runCli(onRecord + QStringList{QStringLiteral("range")});
        QCOMPARE(listed.exitCode, 0);
        // Each line is tab-separated: option, first, last, numbers taken, next number. After one
        // take, B shows 1 and 000101; the untouched D shows 0 and 000000.
        QCOMPARE(listed.out, QByteArray("B\t000100\t000102\t1\t000101\n"
                                        "D\t000000\t999999\t0\t000000\n"));
    }

    void aWrongRangeIsAWrongCall_data() {
        // Each case breaks the range command: a missing or unknown option, a reversed range, a
        // seven-digit end, or a negative start.
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("no option") << QStringList{QStringLiteral("range"), QStringLiteral("1-2")};
        QTest::newRow("another option")
            << QStringList{QStringLiteral("range"), QStringLiteral("X"), QStringLiteral("1-2")};
        QTest::newRow("first above last")
            << QStringList{QStringLiteral("range"), QStringLiteral("B"), QStringLiteral("5-4")};
        QTest::newRow("seven digits") << QStringList{QStringLiteral("range"), QStringLiteral("B"),
                                                     QStringLiteral("0-1000000")};
        QTest::newRow("a negative number")
            << QStringList{QStringLiteral("range"), QStringLiteral("B"), QStringLiteral("-1-4")};
    }
    void aWrongRangeIsAWrongCall() {
        QFETCH(QStringList, arguments);
        const Run run = runCli(QStringList{QStringLiteral("--record"), record_} + arguments);
        // A wrong call ends with status 2 and makes no record file, because the arguments are
        // checked before the file opens.
        QCOMPARE(run.exitCode, 2);
        QVERIFY(!QFile::exists(record_));
    }

    // A writer killed while it changed the file leaves a journal to roll
    // back. A reader that may write the file has SQLite do that and reads
    // what was committed; one that may not says who will, and does not take
    // the file for an empty record.
    void aWriteCutShortIsRolledBackForAReaderThatMay_data() {
        QTest::addColumn<bool>("asNobody");
        QTest::newRow("the station's own user") << false;
        QTest::newRow("a reader without write access") << true;
    }
    void aWriteCutShortIsRolledBackForAReaderThatMay() {
        QFETCH(bool, asNobody);
        const QString crashed = dir_->filePath(QStringLiteral("abgebrochen"));
        QVERIFY(QDir().mkpath(crashed));
        {
            // A committed row, which a reader must see once the interrupted write is rolled back.
            const record::OpenedRecord opened = record::ProductionRecord::open(record_);
            QVERIFY(opened.record);
            record::Row row = record::startRow(QStringLiteral("krn-pp"), QStringLiteral("write"));
            row.identityAfter = QStringLiteral("KRN11D004711");
            QCOMPARE(opened.record->add(row), QString());
        }
        // The files as a kill in the middle of a write leaves them: copied
        // while the write is under way and its pages spill into the file.
        const QString copy = crashed + QStringLiteral("/produktion.sqlite");
        {
            const QString name = QUuid::createUuid().toString();
            {
                QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
                db.setDatabaseName(record_);
                QVERIFY(db.open());
                QSqlQuery query(db);
                // A cache of two pages makes SQLite spill changed pages into the main file before
                // commit, the state a kill mid-write leaves behind.
                QVERIFY(query.exec(QStringLiteral("PRAGMA cache_size = 2")));
                // BEGIN IMMEDIATE takes the write lock at once, so the journal is written from the
                // first change on.
                QVERIFY(query.exec(QStringLiteral("BEGIN IMMEDIATE")));
                QVERIFY(query.exec(QStringLiteral("CREATE TABLE halb (x TEXT)")));
                // 2000 rows of 200 characters come to about 400 kB, far more than two pages, so
                // pages spill.
                for (int i = 0; i < 2000; ++i)
                    QVERIFY(query.exec(
                        QStringLiteral("INSERT INTO halb VALUES ('%1')").arg(QString(200, u'x'))));
                // The main file and its -journal are copied while the transaction is open, so the
                // copy holds a hot journal and half-written pages.
                for (const QString& suffix : {QString(), QStringLiteral("-journal")})
                    QVERIFY(QFile::copy(record_ + suffix, copy + suffix));
                // The live file rolls back; only the copy keeps the interrupted state.
                QVERIFY(query.exec(QStringLiteral("ROLLBACK")));
            }
            QSqlDatabase::removeDatabase(name);
        }
        // The copied journal must hold the pages needed to restore the file.
        QVERIFY(QFileInfo(copy + QStringLiteral("-journal")).size() > 0);

        QProcess reader;
        const QStringList listing{QStringLiteral(KRN_PP_CLI_PATH), QStringLiteral("records"),
                                  QStringLiteral("--record"), copy};
        // As nobody, both copied files become read-only and the folders writable to their owner
        // only, so this reader cannot roll back.
        if (asNobody) {
            const QFileDevice::Permissions readable =
                QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
            const QFileDevice::Permissions enterable =
                readable | QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther;
            for (const QString& part : {copy, copy + QStringLiteral("-journal")})
                QVERIFY(QFile::setPermissions(part, readable));
            QVERIFY(QFile::setPermissions(crashed, enterable | QFileDevice::WriteOwner));
            QVERIFY(QFile::setPermissions(dir_->path(), enterable | QFileDevice::WriteOwner));
            reader.start(QStringLiteral("setpriv"), QStringList{QStringLiteral("--reuid=nobody"),
                                                                QStringLiteral("--regid=nogroup"),
                                                                QStringLiteral("--clear-groups")} +
                                                        listing);
        } else {
            reader.start(listing.first(), listing.mid(1));
        }
        QVERIFY(reader.waitForFinished(30'000));
        const QString out = QString::fromUtf8(reader.readAllStandardOutput());
        const QString err = QString::fromUtf8(reader.readAllStandardError());
        if (asNobody) {
            // Status 6 with the message naming the next writer, and the journal still in place,
            // rather than a listing of an empty record.
            QCOMPARE(reader.exitCode(), 6);
            QVERIFY2(err.contains(QStringLiteral("ein Schreibvorgang wurde unterbrochen; der "
                                                 "nächste Schreiber (krn-pp, KRN_PP) stellt die "
                                                 "Datei wieder her")),
                     qPrintable(err));
            QVERIFY(QFileInfo(copy + QStringLiteral("-journal")).size() > 0);
            return;
        }
        // As the owner, the reader has SQLite roll the hot journal back: the committed row shows
        // and the journal is gone.
        QVERIFY2(reader.exitCode() == 0, qPrintable(err));
        QVERIFY2(out.contains(QStringLiteral("KRN11D004711")), qPrintable(out));
        QVERIFY(!QFile::exists(copy + QStringLiteral("-journal")));
    }

    void recordsListsAndExportsTheRows() {
        const SimulatedHandset first({QStringLiteral("--serial"), QStringLiteral("11")});
        const SimulatedHandset second({QStringLiteral("--serial"), QStringLiteral("22")});
        // identify runs on the first, second and first handset: three rows, two of them for the
        // first handset.
        for (const SimulatedHandset* handset : {&first, &second, &first})
            QCOMPARE(runCli({QStringLiteral("--record"), record_, QStringLiteral("--device"),
                             handset->devicePath(), QStringLiteral("identify")})
                         .exitCode,
                     0);

        // One listing filtered by the first handset's identity, and one CSV of today's rows.
        const Run listed = runCli({QStringLiteral("records"), QStringLiteral("--record"), record_,
                                   QStringLiteral("--serial"), QStringLiteral("KRN11B000011")});
        const Run exported = runCli({QStringLiteral("records"), QStringLiteral("--record"), record_,
                                     QStringLiteral("--csv"), QStringLiteral("--since"),
                                     QDate::currentDate().toString(Qt::ISODate)});

        QCOMPARE(listed.exitCode, 0);
        const QList<QByteArray> lines = listed.out.split('\n');
        QCOMPARE(lines.size(), 3); // two rows and what follows the last line end
        // Both lines for the first handset show program, command, port and device, then identity,
        // outcome and status.
        for (const QByteArray& line : lines.first(2))
            QVERIFY2(line.contains("  krn-pp  identify  Port 1 (") &&
                         line.contains("  KRN11B000011  Acknowledged  Status 0  "),
                     line.constData());
        QCOMPARE(exported.exitCode, 0);
        const std::optional<QList<QStringList>> table = parsedCsv(exported.out);
        QVERIFY(table);
        // A header plus three rows in run order. Row 2 carries the second handset's identity in
        // column 9, and row 3 the first handset's device in column 6.
        QCOMPARE(table->size(), 4);
        QCOMPARE(table->first().first(), QStringLiteral("time"));
        QCOMPARE(table->at(2).at(9), QStringLiteral("KRN11B000022"));
        QCOMPARE(table->at(3).at(6), first.devicePath());
    }

    // A handset or a file name that holds escape sequences: the listing names
    // each control character, so nothing reaches the terminal that could
    // clear it, retitle it or colour it.
    void recordsShowsControlCharactersByName() {
        // Every text field carries a control character: ESC sequences that clear, retitle or reset
        // the terminal, BEL, DEL, CR LF, and the single-character CSI U+009B.
        record::Row row =
            record::startRow(QStringLiteral("krn-pp"), QStringLiteral("write\u001b[2J"));
        row.device = QStringLiteral("/dev/tty\u009b31m");
        row.identityBefore = QStringLiteral("KRN11B\u001b]0;owned\u0007");
        row.identityAfter = QStringLiteral("KRN11B000001\u007f");
        row.file = QStringLiteral("ger\u00e4t\r\n\u001b[31m.ini");
        row.outcome = QStringLiteral("Verified\u001bc");
        {
            const record::OpenedRecord opened = record::ProductionRecord::open(record_);
            QVERIFY(opened.record);
            QCOMPARE(opened.record->add(row), QString());
        }

        const Run listed = runCli({QStringLiteral("records"), QStringLiteral("--record"), record_});

        QCOMPARE(listed.exitCode, 0);
        for (const char control : {'\x1b', '\x07', '\x7f', '\r'})
            QVERIFY2(!listed.out.contains(control), listed.out.constData());
        // U+009B encodes in UTF-8 as these two bytes, which must not appear either.
        QVERIFY2(!listed.out.contains("\xc2\x9b"), listed.out.constData());
        // One line for the one row: the CR LF in the file name did not break it.
        QCOMPARE(listed.out.count('\n'), 1);
        const QString line = QString::fromUtf8(listed.out);
        // Each control is shown by its name in angle brackets, with the text around it unchanged.
        // A row without a port shows Port 0.
        for (const QString& shown :
             {QStringLiteral("  krn-pp  write<ESC>[2J  Port 0 (/dev/tty<CSI>31m)  "),
              QStringLiteral("  KRN11B<ESC>]0;owned<BEL> -> KRN11B000001<DEL>  Verified<ESC>c  "),
              QStringLiteral("  ger\u00e4t<CR><LF><ESC>[31m.ini\n")})
            QVERIFY2(line.contains(shown), qPrintable(line));
    }

    // The rows the filter selects, and their figures, as a workbook; a file
    // name that looks like a formula stays text.
    void recordsWritesTheSelectedRowsAsAWorkbook() {
        {
            const record::OpenedRecord opened = record::ProductionRecord::open(record_);
            QVERIFY(opened.record);
            // Three rows, two of them for identity 000001, all with a file name that starts like a
            // formula and a duration of 412 ms.
            for (const char* identity : {"KRN11B000001", "KRN11B000002", "KRN11B000001"}) {
                record::Row row =
                    record::startRow(QStringLiteral("krn-pp"), QStringLiteral("write"));
                row.identityBefore = QString::fromLatin1(identity);
                row.identityAfter = row.identityBefore;
                row.file = QStringLiteral("=HYPERLINK(\"http://x\",\"y\").ini");
                row.durationMs = 412;
                QCOMPARE(opened.record->add(row), QString());
            }
        }
        const QString workbook = dir_->filePath(QStringLiteral("protokoll.xlsx"));

        // Part of the identity is enough to select the two rows. With --xlsx the workbook is
        // written and nothing is printed.
        const Run run = runCli({QStringLiteral("records"), QStringLiteral("--record"), record_,
                                QStringLiteral("--serial"), QStringLiteral("000001"),
                                QStringLiteral("--xlsx"), workbook});

        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out, QByteArray());
        const QJsonObject book = readWorkbook(workbook);
        const QJsonObject rows = workbookSheet(book, QStringLiteral("Protokoll"));
        // A header row plus the two selected rows; columns 8, 10 and 15 hold the identity, the
        // file and the duration.
        QCOMPARE(rows.value(QStringLiteral("rows")).toArray().size(), 3);
        for (int row : {1, 2}) {
            QCOMPARE(workbookCell(rows, row, 8).value(QStringLiteral("value")).toString(),
                     QStringLiteral("KRN11B000001"));
            const QJsonObject file = workbookCell(rows, row, 10);
            // Type s means the file name is stored as a string cell, not as a formula.
            QCOMPARE(file.value(QStringLiteral("type")).toString(), QStringLiteral("s"));
            QCOMPARE(file.value(QStringLiteral("value")).toString(),
                     QStringLiteral("=HYPERLINK(\"http://x\",\"y\").ini"));
            QCOMPARE(workbookCell(rows, row, 15).value(QStringLiteral("value")).toDouble(), 412.0);
        }
        // The summary sheet has a header and one day, whose first two figures are 2 and 1: two
        // rows, one handset.
        const QJsonObject days = workbookSheet(book, QStringLiteral("Zusammenfassung"));
        QCOMPARE(days.value(QStringLiteral("rows")).toArray().size(), 2);
        QCOMPARE(workbookCell(days, 1, 1).value(QStringLiteral("value")).toDouble(), 2.0);
        QCOMPARE(workbookCell(days, 1, 2).value(QStringLiteral("value")).toDouble(), 1.0);
    }

    void aWorkbookThatCannotBeWrittenEndsWith8() {
        // The folder fehlt is never created, so the workbook cannot be written.
        const QString workbook = dir_->filePath(QStringLiteral("fehlt/protokoll.xlsx"));
        QVERIFY(record::ProductionRecord::open(record_).record);

        const Run run = runCli({QStringLiteral("records"), QStringLiteral("--record"), record_,
                                QStringLiteral("--xlsx"), workbook});

        // Status 8 with a message naming the workbook, and no partial file left behind.
        QCOMPARE(run.exitCode, 8);
        QVERIFY2(run.err.contains(QStringLiteral("Arbeitsmappe nicht geschrieben: ") + workbook),
                 qPrintable(run.err));
        QVERIFY(!QFile::exists(workbook));
    }

    // The figures of the day from real runs: a handset that passes, one that
    // is refused and then passes, and the same read as CSV.
    void recordsSummaryCountsTheDay() {
        // A simulated handset and a terminal that refuses every frame.
        const SimulatedHandset good({QStringLiteral("--serial"), QStringLiteral("1")});
        AnsweringTerminal refusing;
        refusing.answerEveryFrameWith(QByteArray("\x02\x15\x03"));
        // Three runs: identify passes, rest on the refusing terminal fails with 3, and rest on the
        // good handset passes.
        QCOMPARE(runCli({QStringLiteral("--record"), record_, QStringLiteral("--device"),
                         good.devicePath(), QStringLiteral("identify")})
                     .exitCode,
                 0);
        QCOMPARE(runCli({QStringLiteral("--record"), record_, QStringLiteral("--device"),
                         refusing.devicePath(), QStringLiteral("service"), QStringLiteral("rest")})
                     .exitCode,
                 3);
        QCOMPARE(runCli({QStringLiteral("--record"), record_, QStringLiteral("--device"),
                         good.devicePath(), QStringLiteral("service"), QStringLiteral("rest")})
                     .exitCode,
                 0);
        const QString today = QDate::currentDate().toString(Qt::ISODate);

        const Run text = runCli({QStringLiteral("records"), QStringLiteral("--record"), record_,
                                 QStringLiteral("--summary")});
        const Run csv = runCli({QStringLiteral("records"), QStringLiteral("--record"), record_,
                                QStringLiteral("--summary"), QStringLiteral("--csv"),
                                QStringLiteral("--since"), today});

        QCOMPARE(text.exitCode, 0);
        const QStringList lines = QString::fromUtf8(text.out).split(u'\n');
        // The header, the one day, and the empty piece after the last line end.
        QCOMPARE(lines.size(), 3);
        QVERIFY2(lines.at(0).startsWith(QStringLiteral("Tag ")), qPrintable(lines.at(0)));
        // The refused rest never learnt its handset: a run, no handset.
        QCOMPARE(lines.at(1).simplified(),
                 QStringLiteral("%1 3 1 2 100,0 %  Status 3: 1").arg(today).simplified());
        QCOMPARE(csv.exitCode, 0);
        const std::optional<QList<QStringList>> table = parsedCsv(csv.out);
        QVERIFY(table);
        QCOMPARE(table->size(), 2);
        // The CSV repeats the day's figures: the same 3, 1 and 2, and the ratio written as 1.0000
        // where the text shows 100,0 %.
        QCOMPARE(table->at(1),
                 (QStringList{today, QStringLiteral("3"), QStringLiteral("1"), QStringLiteral("2"),
                              QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("0"),
                              QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("0"),
                              QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0"),
                              QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("1.0000")}));
    }
};

// Runs the tests without a GUI application object; the moc include supplies the Q_OBJECT code for
// a class declared in this .cpp file.
QTEST_GUILESS_MAIN(CliRecordTest)
#include "tst_clirecord.moc"
