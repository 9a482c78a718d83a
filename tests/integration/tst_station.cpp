/*
 * Runs krn-pp's "station" command as a child process against simulated handsets on serial ports,
 * then checks its standard output lines, its exit code and the rows in its production record. init
 * gives each test a fresh temporary folder holding a job for ports 1-3, and single tests rewrite
 * the job for other port ranges. Sending SIGUSR2 to a simulated handset places it and SIGUSR1
 * takes it out. linesWithin reads a bounded number of result lines under one deadline.
 * unwritableOutput supplies a broken standard output for the status-8 cases.
 */
#include "AnsweringTerminal.h"
#include "RecordFixtures.h"
#include "SimulatedHandset.h"
#include "StationFixtures.h"

#include "engine/params/ParameterFile.h"
#include "engine/record/ProductionRecord.h"
#include "engine/station/Job.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <array>
#include <csignal>
#include <memory>

#include <fcntl.h>
#include <unistd.h>

using namespace std::chrono_literals;
using namespace stationfixtures;

// krn-pp station with a tray of simulated handsets, each placed and taken
// out by a signal, as a line operator does it.
class StationTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A folder of its own for each test: its record holds only its rows.
    void init() {
        // Replacing the pointer destroys the previous QTemporaryDir, which removes the previous
        // test's folder and its record file.
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        writeJob(dir_->path(), "1-3");
        // Each test opens this file afterwards to read the rows the station wrote.
        recordFile_ = dir_->filePath(QStringLiteral("station.sqlite"));
        jobFile_ = dir_->filePath(QStringLiteral("linie3.ini"));
    }

    void aTrayIsWrittenOncePerPlacingUntilTheStationIsStopped() {
        // --next-serial makes the replacement handset answer 102 after 101.
        SimulatedHandset first(
            {QStringLiteral("--serial"), QStringLiteral("101"), QStringLiteral("--next-serial")});
        SimulatedHandset second({QStringLiteral("--serial"), QStringLiteral("201")});
        // --absent leaves cradle 3 empty until SIGUSR2 places the handset.
        SimulatedHandset third(
            {QStringLiteral("--serial"), QStringLiteral("301"), QStringLiteral("--absent")});
        QVERIFY(first.isRunning() && second.isRunning() && third.isRunning());
        first.useAsPort(1);
        second.useAsPort(2);
        third.useAsPort(3);

        QProcess station;
        station.start(QStringLiteral(KRN_PP_CLI_PATH), {QStringLiteral("station"), jobFile_});
        QVERIFY(station.waitForStarted());
        // Ports finish in no fixed order, so the lines are sorted before comparing.
        QStringList lines = linesWithin(station, 2);
        lines.sort();
        QCOMPARE(lines, (QStringList{QStringLiteral("Port 1: KRN11B000101 fertig"),
                                     QStringLiteral("Port 2: KRN11B000201 fertig")}));

        // Left in their cradles, nobody writes them again; the empty cradle
        // gets its handset the moment it is placed.
        third.sendSignal(SIGUSR2);
        QCOMPARE(linesWithin(station, 1),
                 QStringList{QStringLiteral("Port 3: KRN11B000301 fertig")});

        // Taken out and a new one placed: written again.
        first.sendSignal(SIGUSR1);
        // The three-second pause lets the station see cradle 1 empty before the next handset is
        // placed.
        QTest::qWait(3000);
        first.sendSignal(SIGUSR2);
        QCOMPARE(linesWithin(station, 1),
                 QStringList{QStringLiteral("Port 1: KRN11B000102 fertig")});
        // Three more seconds with no output show that handsets left in their cradles are not
        // written again.
        QTest::qWait(3000);
        QVERIFY(station.readAllStandardOutput().isEmpty());

        // terminate sends SIGTERM. The station is expected to end normally with status 10 when
        // stopped this way.
        station.terminate();
        QVERIFY(station.waitForFinished(10000));
        QCOMPARE(station.exitStatus(), QProcess::NormalExit);
        QCOMPARE(station.exitCode(), 10);

        const auto opened = record::ProductionRecord::open(recordFile_);
        QVERIFY2(opened.record, qPrintable(opened.refusal));
        const ReadRuns read = readRuns(*opened.record);
        QVERIFY2(read.problem.isEmpty(), qPrintable(read.problem));
        QStringList written;
        for (const record::Row& row : read.rows) {
            // Each run leaves a begun row and a completion row; only completions are collected, as
            // "port identity outcome".
            if (!row.begun)
                written.append(
                    QStringLiteral("%1 %2 %3").arg(row.port).arg(row.identityAfter, row.outcome));
        }
        written.sort();
        // Four completions, one per placing: 101 and 102 on port 1, plus one each on ports 2 and
        // 3.
        QCOMPARE(written, (QStringList{QStringLiteral("1 KRN11B000101 Verified"),
                                       QStringLiteral("1 KRN11B000102 Verified"),
                                       QStringLiteral("2 KRN11B000201 Verified"),
                                       QStringLiteral("3 KRN11B000301 Verified")}));
    }

    // Four cradles, three placings each: one handset line that passes, one
    // that refuses every record, one cradle whose handset never answers.
    // Every placing is one row and one line; nothing more.
    void threePlacingsOnFourCradles() {
        writeJob(dir_->path(), "1-4");
        MixedTray tray;
        QVERIFY(tray.useAsPorts());
        // The three handsets that answer; the fourth cradle's handset never does.
        const std::array<SimulatedHandset*, 3> answering = tray.answering();

        QProcess station;
        station.start(QStringLiteral(KRN_PP_CLI_PATH), {QStringLiteral("station"), jobFile_});
        QVERIFY(station.waitForStarted());
        QStringList lines;
        for (int placing = 1; placing <= 3; ++placing) {
            // Three lines are expected per placing, one per answering cradle; the silent cradle
            // adds none.
            const QStringList done = linesWithin(station, 3);
            QCOMPARE(done.size(), 3);
            lines += done;
            // The third placing is not followed by another take-out and placing.
            if (placing == 3)
                break;
            for (SimulatedHandset* handset : answering)
                handset->sendSignal(SIGUSR1);
            QTest::qWait(3000);
            for (SimulatedHandset* handset : answering)
                handset->sendSignal(SIGUSR2);
        }
        QTest::qWait(3000);
        QVERIFY(station.readAllStandardOutput().isEmpty());
        station.terminate();
        QVERIFY(station.waitForFinished(10000));

        lines.sort();
        // Port 3's handset refuses every record, yet each placing still yields one line with the
        // next serial.
        QCOMPARE(lines, (QStringList{QStringLiteral("Port 1: KRN11B000101 fertig"),
                                     QStringLiteral("Port 1: KRN11B000102 fertig"),
                                     QStringLiteral("Port 1: KRN11B000103 fertig"),
                                     QStringLiteral("Port 2: KRN11B000201 fertig"),
                                     QStringLiteral("Port 2: KRN11B000202 fertig"),
                                     QStringLiteral("Port 2: KRN11B000203 fertig"),
                                     QStringLiteral("Port 3: KRN11B000301 Fehler – Abgelehnt"),
                                     QStringLiteral("Port 3: KRN11B000302 Fehler – Abgelehnt"),
                                     QStringLiteral("Port 3: KRN11B000303 Fehler – Abgelehnt")}));
        const auto opened = record::ProductionRecord::open(recordFile_);
        QVERIFY2(opened.record, qPrintable(opened.refusal));
        QMap<int, int> completed;
        for (const record::Row& row : readRuns(*opened.record).rows) {
            if (!row.begun)
                ++completed[row.port];
        }
        // Port 4 is missing from the map: a handset that never answers leaves no row at all.
        QCOMPARE(completed, (QMap<int, int>{{1, 3}, {2, 3}, {3, 3}}));
    }

    // A script must not take a handset for written when its line was lost:
    // the station ends with status 8, as krn-pp's other commands do, and
    // writes nothing after the line it could not write. Port 2's handset
    // answers slowly, so port 1's line is the first.
    void aResultLineThatCannotBeWrittenEndsTheStationWithStatus8_data() {
        QTest::addColumn<QString>("output");
        QTest::addColumn<bool>("firstHandsetWritten");
        QTest::newRow("to a full disk") << QStringLiteral("full") << true;
        QTest::newRow("to a reader gone") << QStringLiteral("reader gone") << true;
        // With standard output closed, port 1's handset also ends without a "Verified" row.
        QTest::newRow("output closed") << QStringLiteral("closed") << false;
    }
    void aResultLineThatCannotBeWrittenEndsTheStationWithStatus8() {
        QFETCH(QString, output);
        QFETCH(bool, firstHandsetWritten);
        writeJob(dir_->path(), "1-2");
        SimulatedHandset first({QStringLiteral("--serial"), QStringLiteral("101")});
        SimulatedHandset slow({QStringLiteral("--serial"), QStringLiteral("201"),
                               QStringLiteral("--delay"), QStringLiteral("400")});
        QVERIFY(first.isRunning() && slow.isRunning());
        first.useAsPort(1);
        slow.useAsPort(2);

        QProcess station;
        const int unwritable = unwritableOutput(output);
        // -1 is acceptable only for the closed case; otherwise opening /dev/full or making the
        // pipe must have succeeded.
        QVERIFY(output == QLatin1String("closed") || unwritable >= 0);
        // The modifier runs in the child after fork and before exec. It closes fd 1, or uses dup2
        // to put the broken descriptor there; dup2 drops O_CLOEXEC on fd 1, so the station
        // inherits it.
        station.setChildProcessModifier([unwritable] {
            if (unwritable < 0)
                ::close(STDOUT_FILENO);
            else
                ::dup2(unwritable, STDOUT_FILENO);
        });
        station.start(QStringLiteral(KRN_PP_CLI_PATH), {QStringLiteral("station"), jobFile_});
        if (unwritable >= 0)
            ::close(unwritable);
        QVERIFY(station.waitForStarted());
        // The station is expected to end on its own once a line fails, without terminate, within
        // one handset's time.
        QVERIFY(station.waitForFinished(kHandsetMs));
        QCOMPARE(station.exitStatus(), QProcess::NormalExit);
        QCOMPARE(station.exitCode(), 8);
        const QString err = QString::fromUtf8(station.readAllStandardError());
        QVERIFY2(err.contains(QStringLiteral("krn-pp: Ergebnis nicht geschrieben: ")),
                 qPrintable(err));

        // Port 1's row is complete; port 2's job, if it had begun, ended
        // with its row completed, its handset not written.
        const auto opened = record::ProductionRecord::open(recordFile_);
        QVERIFY2(opened.record, qPrintable(opened.refusal));
        const ReadRuns read = readRuns(*opened.record);
        QVERIFY2(read.problem.isEmpty(), qPrintable(read.problem));
        QStringList firstPort;
        for (const record::Row& row : read.rows) {
            // Every row must be a completion; a row still marked begun fails the check and shows
            // its outcome.
            QVERIFY2(!row.begun, qPrintable(row.outcome));
            if (row.port == 1)
                firstPort.append(row.identityAfter + u' ' + row.outcome);
            else
                QCOMPARE(row.outcome, QStringLiteral("Stopped"));
        }
        QCOMPARE(firstPort, firstHandsetWritten
                                ? QStringList{QStringLiteral("KRN11B000101 Verified")}
                                : QStringList());
    }

    void aJobThatCannotBeReadStopsTheStationAtOnce() {
        // The job carries only the section, format and name, without the parameter file, identity
        // rule or ports a full job has.
        writeFile(jobFile_, "[Auftrag]\nFormat=1\nName=Linie 3\n");
        QProcess station;
        station.start(QStringLiteral(KRN_PP_CLI_PATH), {QStringLiteral("station"), jobFile_});
        QVERIFY(station.waitForFinished(10000));
        // Status 6 comes at once, and the message names the job by its absolute path.
        QCOMPARE(station.exitCode(), 6);
        QVERIFY(QString::fromUtf8(station.readAllStandardError())
                    .contains(QStringLiteral("Auftrag \"%1\" nicht geladen")
                                  .arg(QDir(jobFile_).absolutePath())));
    }

private:
    static QString sha256Of(const QString& path) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromLatin1(
            QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex());
    }

    // A descriptor for the station's standard output that takes no line:
    // /dev/full, or a pipe whose reader has gone; -1 for an output closed.
    static int unwritableOutput(const QString& output) {
        if (output == QLatin1String("full"))
            return ::open("/dev/full", O_WRONLY | O_CLOEXEC);
        if (output != QLatin1String("reader gone"))
            return -1;
        int ends[2];
        // On failure -1 is returned, which the caller's check rejects, because the case is not
        // "closed".
        if (::pipe2(ends, O_CLOEXEC) != 0)
            return -1;
        ::close(ends[0]);
        return ends[1];
    }

    // The next `count` lines of the station's standard output.
    static QStringList linesWithin(QProcess& station, int count) {
        QStringList lines;
        // One deadline covers all the lines together, not each line.
        QDeadlineTimer deadline(kHandsetMs);
        while (lines.size() < count && !deadline.hasExpired()) {
            // The loop waits only when no whole line is buffered. On a timeout it stops and
            // returns fewer than count lines, which the callers' comparisons catch.
            if (!station.canReadLine() && !station.waitForReadyRead(int(deadline.remainingTime())))
                break;
            // Reading stops at count, so any further lines stay buffered for the next call.
            while (station.canReadLine() && lines.size() < count)
                lines.append(QString::fromUtf8(station.readLine()).trimmed());
        }
        return lines;
    }

    std::unique_ptr<QTemporaryDir> dir_;
    QString recordFile_;
    QString jobFile_;
};

// A QCoreApplication is enough here, because the station runs as a separate process and no widgets
// are used.
QTEST_GUILESS_MAIN(StationTest)
#include "tst_station.moc"
