/*
 * Drives the station window end to end against simulated handsets standing in for cradle ports,
 * then checks tiles, day figures, the event list, beeps and message boxes against the rows the
 * production record really holds. Each test gets a fresh temporary folder from init, with a job
 * file and a record path of its own, so no record carries over between tests. Helpers find widgets
 * by object name and read label texts. The record is reread from disk after the window acts, and
 * referenceSummary turns its rows into the figures the window must match. Anything that waits on a
 * handset is polled for up to kHandsetMs.
 */
#include "EventLoopGaps.h"
#include "FileHolder.h"
#include "MessageRecorder.h"
#include "RecordFixtures.h"
#include "SimulatedHandset.h"
#include "StationFixtures.h"

#include "engine/params/ParameterFile.h"
#include "engine/record/ProductionRecord.h"
#include "engine/record/Summary.h"
#include "windows/station/StationTile.h"
#include "windows/station/StationWindow.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QMap>
#include <QProcess>
#include <QSet>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <array>
#include <csignal>
#include <memory>

using namespace std::chrono_literals;
using namespace stationfixtures;

namespace {

// Reads the label whose object name is part inside one tile, such as state, identity or symbol;
// the label is expected to exist.
QString tileText(const QWidget& tile, const char* part) {
    return tile.findChild<QLabel*>(QString::fromLatin1(part))->text();
}

QString tileText(const StationWindow& window, int port, const char* part) {
    // Tiles are named tile plus the port number, so port 2 is tile2.
    const auto* tile = window.findChild<QWidget*>(QStringLiteral("tile%1").arg(port));
    // Without the tile a readable placeholder is returned, so a polling comparison keeps retrying
    // and, on timeout, prints which tile was not found instead of dereferencing null.
    if (!tile)
        return QStringLiteral("(keine Schale %1)").arg(port);
    return tileText(*tile, part);
}

QString figure(const StationWindow& window, const char* name) {
    // Day figures are labels directly under the window, named handsets, passed, failed and yield.
    return window.findChild<QLabel*>(QString::fromLatin1(name))->text();
}

QList<record::Row> recordRows(const QString& path) {
    // Opened read-only, so checking the record while the window runs does not write to it.
    const auto opened = record::ProductionRecord::open(path, record::Access::Read);
    // A record that cannot be opened, for instance one not yet created, reads as no rows, which
    // lets polling checks simply wait.
    if (!opened.record)
        return {};
    return readRuns(*opened.record).rows;
}

QStringList eventsShown(const StationWindow& window) {
    const auto* events = window.findChild<QListWidget*>(QStringLiteral("events"));
    QStringList shown;
    for (int i = 0; i < events->count(); ++i)
        shown.append(events->item(i)->text().mid(QStringLiteral("HH:mm:ss   ").size()));
    // Sorted, so the order in which cradles finish does not matter to a comparison.
    shown.sort();
    return shown;
}

// The figures the window should show for today, worked out from the record's
// rows.
QStringList figuresOf(const record::DaySummary& day) {
    // Failures are derived as handsets minus passed, and the yield is printed with one decimal in
    // German notation: nine handsets with six passed are expected as Erstausbeute: 66,7 %.
    return {QStringLiteral("Geräte heute: %1").arg(day.handsets),
            QStringLiteral("Bestanden: %1").arg(day.handsetsPassed),
            QStringLiteral("Fehler: %1").arg(day.handsets - day.handsetsPassed),
            QStringLiteral("Erstausbeute: %1 %")
                .arg(QLocale(QLocale::German).toString(day.firstPassYield() * 100.0, 'f', 1))};
}

QStringList figuresShown(const StationWindow& window) {
    QStringList shown;
    // Same order as figuresOf, so the two lists compare element by element.
    for (const char* name : {"handsets", "passed", "failed", "yield"})
        shown.append(window.findChild<QLabel*>(QString::fromLatin1(name))->text());
    return shown;
}

} // namespace

// The station window over real cradles: simulated handsets on ptys, the
// job and its record in a folder of the test's own.
class StationWindowTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs before every test; replacing dir_ deletes the previous QTemporaryDir and with it the
    // previous folder.
    void init() {
        // A folder per test: each starts with a record of its own.
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        // The job is written for ports "1-3"; a test that needs a fourth cradle writes it again
        // with "1-4" before opening it.
        writeJob(dir_->path(), "1-3");
        // The window's rows are read back from this file, so the job written above must log here.
        recordFile_ = dir_->filePath(QStringLiteral("station.sqlite"));
        jobFile_ = dir_->filePath(QStringLiteral("linie3.ini"));
        // No port of the machine's own stands in for a cradle.
        for (int port = 1; port <= 3; ++port)
            qputenv(qPrintable(QStringLiteral("KRN_PP_COM%1").arg(port)),
                    QFile::encodeName(dir_->filePath(QStringLiteral("kein-adapter"))));
    }

    // One handset placed and passing, one refusing the record, one cradle
    // empty.
    void eachTileShowsWhatBecameOfItsHandsetAndTheFiguresAreTheRecords() {
        // Three handsets for three cradles: one answers with serial 101, one refuses with --nak,
        // and one is absent from its cradle from the start.
        SimulatedHandset passing({QStringLiteral("--serial"), QStringLiteral("101")});
        SimulatedHandset refusing(
            {QStringLiteral("--serial"), QStringLiteral("201"), QStringLiteral("--nak")});
        SimulatedHandset absent(
            {QStringLiteral("--serial"), QStringLiteral("301"), QStringLiteral("--absent")});
        QVERIFY(passing.isRunning() && refusing.isRunning() && absent.isRunning());
        passing.useAsPort(1);
        refusing.useAsPort(2);
        absent.useAsPort(3);
        // Created before the window, so every beep and message box the window raises from here on
        // is counted.
        MessageRecorder messages;

        StationWindow window;
        window.show();
        QVERIFY(window.openJob(jobFile_));
        QTRY_COMPARE(window.windowTitle(), QStringLiteral("KRN-11-Station – Linie 3"));

        // Each handset needs time on the line, so tile states are polled for up to kHandsetMs.
        QTRY_COMPARE_WITH_TIMEOUT(tileText(window, 1, "state"),
                                  QStringLiteral("Fertig – Gerät entnehmen"), kHandsetMs);
        // The identity is built from the simulated serial: 101 shows as KRN11B000101.
        QCOMPARE(tileText(window, 1, "identity"), QStringLiteral("KRN11B000101"));
        QCOMPARE(tileText(window, 1, "symbol"), QStringLiteral("✔"));
        QTRY_COMPARE_WITH_TIMEOUT(tileText(window, 2, "state"),
                                  QStringLiteral("Fehler – Abgelehnt"), kHandsetMs);
        QCOMPARE(tileText(window, 2, "symbol"), QStringLiteral("✖"));
        // The absent handset's cradle shows no device and no identity, and it adds nothing to the
        // figures below.
        QCOMPARE(tileText(window, 3, "state"), QStringLiteral("Kein Gerät"));
        QCOMPARE(tileText(window, 3, "identity"), QString());

        // Two handsets are counted, not three: an empty cradle counts as no handset.
        QTRY_COMPARE_WITH_TIMEOUT(figure(window, "handsets"), QStringLiteral("Geräte heute: 2"),
                                  kHandsetMs);
        QTRY_COMPARE(figure(window, "failed"), QStringLiteral("Fehler: 1"));
        QCOMPARE(figure(window, "passed"), QStringLiteral("Bestanden: 1"));
        // One passed out of two gives 50,0 % with a decimal comma.
        QCOMPARE(figure(window, "yield"), QStringLiteral("Erstausbeute: 50,0 %"));
        // Cross-checks the labels against the record on disk: one day, two handsets, and the same
        // four figure texts.
        const QList<record::DaySummary> days = referenceSummary(recordRows(recordFile_));
        QCOMPARE(days.size(), 1);
        QCOMPARE(days.first().handsets, 2);
        QCOMPARE(figuresShown(window), figuresOf(days.first()));

        // Port 3 has no event; only handsets that were read are listed.
        QCOMPARE(eventsShown(window),
                 (QStringList{QStringLiteral("Port 1   KRN11B000101   fertig"),
                              QStringLiteral("Port 2   KRN11B000201   Fehler – Abgelehnt")}));
        // The failure alone beeps, and nothing stops for a box.
        QCOMPARE(messages.beeps(), 1);
        QCOMPARE(messages.messages().size(), 0);
    }

    // Four cradles, three placings each: a line of handsets that pass, one
    // that refuses every record, and a cradle whose handset never answers.
    // Each placing is written once and kept as one row, however long the
    // handset stays in its cradle, and every tile shows what became of it.
    void threePlacingsOnFourCradles() {
        // Rewritten before opening, so this job covers four ports.
        writeJob(dir_->path(), "1-4");
        MixedTray tray;
        // answering holds the three handsets that are lifted out and placed again between
        // placings; port 4 never shows a device.
        QVERIFY(tray.useAsPorts());
        const std::array<SimulatedHandset*, 3> answering = tray.answering();
        MessageRecorder messages;
        StationWindow window;
        window.show();
        QVERIFY(window.openJob(jobFile_));

        QStringList expectedEvents;
        for (int placing = 1; placing <= 3; ++placing) {
            // Serials count up with each placing: on placing 2, port 1 expects KRN11B000102, port
            // 2 KRN11B000202 and port 3 KRN11B000302.
            const QString passingFirst = QStringLiteral("KRN11B00010%1").arg(placing);
            const QString passingSecond = QStringLiteral("KRN11B00020%1").arg(placing);
            const QString refused = QStringLiteral("KRN11B00030%1").arg(placing);
            QTRY_COMPARE_WITH_TIMEOUT(tileText(window, 1, "identity"), passingFirst, kHandsetMs);
            QTRY_COMPARE_WITH_TIMEOUT(tileText(window, 2, "identity"), passingSecond, kHandsetMs);
            // Port 3's handset refuses, so its tile is awaited by state rather than by identity.
            QTRY_COMPARE_WITH_TIMEOUT(tileText(window, 3, "state"),
                                      QStringLiteral("Fehler – Abgelehnt"), kHandsetMs);
            // Events pile up over the placings, three more each time and nine at the end.
            expectedEvents += {QStringLiteral("Port 1   %1   fertig").arg(passingFirst),
                               QStringLiteral("Port 2   %1   fertig").arg(passingSecond),
                               QStringLiteral("Port 3   %1   Fehler – Abgelehnt").arg(refused)};
            // Sorted because eventsShown sorts too.
            expectedEvents.sort();
            QTRY_COMPARE_WITH_TIMEOUT(eventsShown(window), expectedEvents, kHandsetMs);
            // Left in their cradles, they are not written again.
            QTest::qWait(3000);
            QCOMPARE(eventsShown(window), expectedEvents);
            for (int port : {1, 2})
                QCOMPARE(tileText(window, port, "state"),
                         QStringLiteral("Fertig – Gerät entnehmen"));
            QCOMPARE(tileText(window, 3, "identity"), refused);
            // The cradle with no answering handset stays empty in every placing.
            QCOMPARE(tileText(window, 4, "state"), QStringLiteral("Kein Gerät"));
            // No removal after the last placing; the record is checked with the handsets still in
            // place.
            if (placing == 3)
                break;

            // The test treats SIGUSR1 as taking the three handsets out: every tile must fall back
            // to Kein Gerät before SIGUSR2 places them again, so the window sees a removal between
            // placings.
            for (SimulatedHandset* handset : answering)
                handset->sendSignal(SIGUSR1);
            for (int port = 1; port <= 3; ++port)
                QTRY_COMPARE_WITH_TIMEOUT(tileText(window, port, "state"),
                                          QStringLiteral("Kein Gerät"), kHandsetMs);
            for (SimulatedHandset* handset : answering)
                handset->sendSignal(SIGUSR2);
        }

        // A row with begun cleared is a completed placing; counting them per port must give three
        // each for ports 1 to 3 and none for port 4.
        const QList<record::Row> rows = recordRows(recordFile_);
        QMap<int, int> completed;
        QSet<QString> programs;
        for (const record::Row& row : rows) {
            if (!row.begun)
                ++completed[row.port];
            // Every row must carry the same program name, krn_station.
            programs.insert(row.program);
        }
        QCOMPARE(completed, (QMap<int, int>{{1, 3}, {2, 3}, {3, 3}}));
        QCOMPARE(programs, QSet<QString>{QStringLiteral("krn_station")});
        const QList<record::DaySummary> days = referenceSummary(rows);
        QCOMPARE(days.size(), 1);
        // Three placings on three answering cradles make nine handsets; the three refusals on port
        // 3 leave six passed and give one beep each.
        QCOMPARE(days.first().handsets, 9);
        QCOMPARE(days.first().handsetsPassed, 6);
        QTRY_COMPARE(figuresShown(window), figuresOf(days.first()));
        QCOMPARE(figuresShown(window).last(), QStringLiteral("Erstausbeute: 66,7 %"));
        QCOMPARE(messages.beeps(), 3);
        QCOMPARE(messages.messages().size(), 0);
    }

    // A handset whose answer to "P?" is no identity is never written, but
    // its cradle turns red, beeps and is listed like any failure.
    void aHandsetWithoutAValidIdentityIsAFailureWithoutARow() {
        // --bad-identity makes the handset answer with something that is not an identity.
        SimulatedHandset unreadable({QStringLiteral("--bad-identity")});
        QVERIFY(unreadable.isRunning());
        unreadable.useAsPort(1);
        MessageRecorder messages;
        StationWindow window;
        window.show();
        QVERIFY(window.openJob(jobFile_));
        QTRY_COMPARE_WITH_TIMEOUT(tileText(window, 1, "state"),
                                  QStringLiteral("Fehler – Keine gültige Seriennummer"),
                                  kHandsetMs);
        QCOMPARE(tileText(window, 1, "symbol"), QStringLiteral("✖"));
        // Waits a while longer, so that a repeated beep or a second event for the same handset
        // would show up.
        QTest::qWait(2500);
        QCOMPARE(messages.beeps(), 1);
        // The event line has no identity, only the port and the failure.
        QCOMPARE(eventsShown(window),
                 QStringList{QStringLiteral("Port 1   Fehler – Keine gültige Seriennummer")});
        // No row at all is written for a handset without an identity.
        QVERIFY(recordRows(recordFile_).isEmpty());
    }

    // A handset taken in the middle of its job: closing the window ends the
    // job with its row completed, and the cradles stop asking.
    void closingTheWindowStopsTheRunWithItsRowsCompleted() {
        // At 1200 baud the handset is slow enough for the window to be closed while it is still
        // being detected or written.
        SimulatedHandset slow({QStringLiteral("--serial"), QStringLiteral("101"),
                               QStringLiteral("--baud"), QStringLiteral("1200")});
        QVERIFY(slow.isRunning());
        slow.useAsPort(1);
        MessageRecorder messages;
        auto window = std::make_unique<StationWindow>();
        window->show();
        QVERIFY(window->openJob(jobFile_));
        // Either state means the job is under way for this handset.
        QTRY_VERIFY_WITH_TIMEOUT(tileText(*window, 1, "state") == QStringLiteral("Gerät erkannt") ||
                                     tileText(*window, 1, "state") ==
                                         QStringLiteral("Wird geschrieben …"),
                                 kHandsetMs);
        // close must return true: the window accepts closing with a handset in progress.
        QVERIFY(window->close());
        // The window is destroyed before the record is reread, so the row is checked after
        // everything the window does on teardown.
        window.reset();

        const QList<record::Row> rows = recordRows(recordFile_);
        QCOMPARE(rows.size(), 1);
        // Completed means begun is cleared; on failure the row's outcome text is printed.
        QVERIFY2(!rows.first().begun, qPrintable(rows.first().outcome));
        QCOMPARE(rows.first().port, 1);
    }

    // Logging out or shutting down asks the program to end with SIGTERM: the
    // handset under way gets its row completed, as on closing the window.
    void theProgramEndsOnSigtermWithItsRowsCompleted() {
        SimulatedHandset slow({QStringLiteral("--serial"), QStringLiteral("101"),
                               QStringLiteral("--baud"), QStringLiteral("1200")});
        QVERIFY(slow.isRunning());
        slow.useAsPort(1);
        QProcess station;
        // The station runs as a process of its own, with the job file as its argument, so a real
        // signal can end it.
        station.start(QStringLiteral(KRN_STATION_PATH), {jobFile_});
        QVERIFY(station.waitForStarted());
        // Waits for the first row, which appears while the handset is still being written.
        QTRY_VERIFY_WITH_TIMEOUT(!recordRows(recordFile_).isEmpty(), kHandsetMs);
        // The row must still be begun here; otherwise SIGTERM would arrive after the job had ended
        // and prove nothing.
        QVERIFY2(recordRows(recordFile_).first().begun, "the job ended before it could be cut");

        ::kill(pid_t(station.processId()), SIGTERM);
        // Up to ten seconds to end; a normal exit with code 0 shows the signal was handled rather
        // than killing the process.
        QVERIFY(station.waitForFinished(10000));
        QCOMPARE(station.exitStatus(), QProcess::NormalExit);
        QCOMPARE(station.exitCode(), 0);
        const QList<record::Row> rows = recordRows(recordFile_);
        QCOMPARE(rows.size(), 1);
        // The same single row, now completed.
        QVERIFY2(!rows.first().begun, qPrintable(rows.first().outcome));
    }

    // Only the first row's code is accepted; a wrong number, letters and an empty entry each give
    // the same single message and no file dialog.
    void openingAJobAsksForTheAccessCode_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("told");
        QTest::addColumn<bool>("fileDialogShown");
        QTest::newRow("right") << QStringLiteral("47213") << QStringList() << true;
        QTest::newRow("wrong") << QStringLiteral("12345")
                               << QStringList{QStringLiteral("Falscher Zugangscode")} << false;
        QTest::newRow("text") << QStringLiteral("Linie")
                              << QStringList{QStringLiteral("Falscher Zugangscode")} << false;
        QTest::newRow("nothing") << QString() << QStringList{QStringLiteral("Falscher Zugangscode")}
                                 << false;
    }

    void openingAJobAsksForTheAccessCode() {
        QFETCH(QString, typed);
        QFETCH(QStringList, told);
        QFETCH(bool, fileDialogShown);
        MessageRecorder messages;
        StationWindow window;
        window.show();
        // Set by the timer's handler and read after askForJob returns.
        bool asked = false;
        bool fileDialog = false;
        // Modal dialogs each run an event loop of their own: the timer
        // answers whichever is open.
        QTimer answer;
        answer.setInterval(50);
        // Every 50 ms the handler looks at the active modal widget and answers it: the code dialog
        // first, then the file dialog if one follows.
        connect(&answer, &QTimer::timeout, this, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (auto* code = qobject_cast<QInputDialog*>(modal)) {
                asked = true;
                // The code entry must hide what is typed.
                QCOMPARE(code->textEchoMode(), QLineEdit::Password);
                code->setTextValue(typed);
                code->accept();
            } else if (auto* files = qobject_cast<QFileDialog*>(modal)) {
                fileDialog = true;
                // Uses the dialog's own file name field; pressing Return there accepts the job
                // file.
                auto* fileName = files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                fileName->setText(jobFile_);
                QTest::keyClick(fileName, Qt::Key_Return);
            }
        });
        answer.start();
        // askForJob returns only after its modal dialogs have closed, so the timer has to be
        // started before it.
        window.askForJob();
        answer.stop();

        QVERIFY(asked);
        QCOMPARE(fileDialog, fileDialogShown);
        QStringList shown;
        for (const auto& message : messages.messages())
            shown.append(message.text);
        QCOMPARE(shown, told);
        // A job opened after the right code retitles the window and builds its tiles; otherwise
        // the window keeps the bare title and has no tile.
        if (fileDialogShown)
            QTRY_COMPARE(window.windowTitle(), QStringLiteral("KRN-11-Station – Linie 3"));
        else
            QCOMPARE(window.windowTitle(), QStringLiteral("KRN-11-Station"));
        QCOMPARE(window.findChild<QWidget*>(QStringLiteral("tile1")) != nullptr, fileDialogShown);
    }

    void aJobThatIsRefusedChangesNothing() {
        MessageRecorder messages;
        StationWindow window;
        window.show();
        QVERIFY(window.openJob(jobFile_));
        // The first job's tiles exist before the bad job is tried.
        QTRY_VERIFY(window.findChild<QWidget*>(QStringLiteral("tile3")));
        const QString bad = dir_->filePath(QStringLiteral("kaputt.ini"));
        // A job that gives nothing beyond Format and Name is refused.
        writeFile(bad, "[Auftrag]\nFormat=1\nName=Linie 4\n");
        QVERIFY(!window.openJob(bad));
        // Exactly one message, and it names the refused file's path.
        QCOMPARE(messages.messages().size(), 1);
        QVERIFY2(messages.messages().first().text.contains(bad),
                 qPrintable(messages.messages().first().text));
        // The first job's title and tiles remain.
        QCOMPARE(window.windowTitle(), QStringLiteral("KRN-11-Station – Linie 3"));
        QVERIFY(window.findChild<QWidget*>(QStringLiteral("tile3")));
    }

    // A job that reads well but cannot start (no numbers set for its option
    // in the record) is told once the station knows. The job before it has
    // gone on meanwhile: the handset it wrote, still in its cradle, is not
    // written again, and the next one placed is.
    void aJobThatCannotStartStopsNothing() {
        // --next-serial has the handset come back with the next serial after it is placed again:
        // 101, then 102.
        SimulatedHandset passing(
            {QStringLiteral("--serial"), QStringLiteral("101"), QStringLiteral("--next-serial")});
        QVERIFY(passing.isRunning());
        passing.useAsPort(1);
        MessageRecorder messages;
        StationWindow window;
        window.show();
        QVERIFY(window.openJob(jobFile_));
        QTRY_COMPARE_WITH_TIMEOUT(tileText(window, 1, "state"),
                                  QStringLiteral("Fertig – Gerät entnehmen"), kHandsetMs);
        const QString numbered = dir_->filePath(QStringLiteral("linie4.ini"));
        // This job reads as valid, so openJob returns true; its start fails later and is reported
        // by a message.
        writeFile(numbered, "[Auftrag]\nFormat=1\nName=Linie 4\nParameterdatei=krn11b.ini\n"
                            "Kennung=naechste\nOption=B\nPorts=1-2\n"
                            "Protokoll=station.sqlite\nPruefen=ja\n");
        QVERIFY(window.openJob(numbered));

        // The refusal arrives later, so the message count is polled.
        QTRY_COMPARE_WITH_TIMEOUT(messages.messages().size(), 1, kHandsetMs);
        const QString told = messages.messages().first().text;
        QVERIFY2(told.startsWith(QStringLiteral("Auftrag „%1“ nicht gestartet: ").arg(numbered)),
                 qPrintable(told));
        QCOMPARE(messages.messages().first().title, QStringLiteral("KRN-11-Station"));
        QCOMPARE(window.windowTitle(), QStringLiteral("KRN-11-Station – Linie 3"));
        // tile3 belongs to the first job's three ports, while the refused job names only two, so
        // its survival shows the layout is unchanged.
        QVERIFY(window.findChild<QWidget*>(QStringLiteral("tile3")));
        // Three seconds with the written handset still in place bring no second event and no new
        // write.
        QTest::qWait(3000);
        QCOMPARE(eventsShown(window),
                 QStringList{QStringLiteral("Port 1   KRN11B000101   fertig")});
        QCOMPARE(tileText(window, 1, "state"), QStringLiteral("Fertig – Gerät entnehmen"));

        // Out, then back in: the next placing is written as KRN11B000102.
        passing.sendSignal(SIGUSR1);
        QTRY_COMPARE_WITH_TIMEOUT(tileText(window, 1, "state"), QStringLiteral("Kein Gerät"),
                                  kHandsetMs);
        passing.sendSignal(SIGUSR2);
        QTRY_COMPARE_WITH_TIMEOUT(tileText(window, 1, "identity"), QStringLiteral("KRN11B000102"),
                                  kHandsetMs);
        QTRY_COMPARE_WITH_TIMEOUT(tileText(window, 1, "state"),
                                  QStringLiteral("Fertig – Gerät entnehmen"), kHandsetMs);
        // Two rows in order of writing, each with the identity its handset left with.
        QStringList written;
        for (const record::Row& row : recordRows(recordFile_))
            written.append(row.identityAfter);
        QCOMPARE(written,
                 (QStringList{QStringLiteral("KRN11B000101"), QStringLiteral("KRN11B000102")}));
    }

    // Another writer holds the record while a handset is written: the
    // handset waits for its row, the window goes on answering.
    void aRecordHeldByAnotherWriterDoesNotHoldUpTheWindow() {
        // Starts absent, so the record can be locked before the handset arrives.
        SimulatedHandset passing(
            {QStringLiteral("--serial"), QStringLiteral("101"), QStringLiteral("--absent")});
        QVERIFY(passing.isRunning());
        passing.useAsPort(1);
        StationWindow window;
        window.show();
        QVERIFY(window.openJob(jobFile_));
        QTRY_COMPARE_WITH_TIMEOUT(tileText(window, 1, "state"), QStringLiteral("Kein Gerät"),
                                  kHandsetMs);
        // Holds the record file from outside the window while the handset is placed.
        FileHolder holder(recordFile_);
        QVERIFY(holder.holding());
        // Measures the longest pause of the event loop from here on.
        EventLoopGaps gaps;
        passing.sendSignal(SIGUSR2);
        // The tile leaves Kein Gerät once the handset is detected.
        QTRY_VERIFY_WITH_TIMEOUT(tileText(window, 1, "state") != QStringLiteral("Kein Gerät"),
                                 kHandsetMs);
        // The session's first row waits for the file meanwhile, well within
        // the time a writer waits for another; nothing goes to the handset
        // before it is committed.
        QTest::qWait(2000);
        // Still only detected: writing has not begun while the row cannot be committed.
        QCOMPARE(tileText(window, 1, "state"), QStringLiteral("Gerät erkannt"));
        // A longest gap under 100 ms means the window kept handling events while it waited for the
        // record; the gap in milliseconds is printed on failure.
        QVERIFY2(gaps.longest() < 100ms, qPrintable(QString::number(gaps.longest().count())));
        // Once the file is released, the row commits and the handset is written to the end.
        holder.release();
        QTRY_COMPARE_WITH_TIMEOUT(tileText(window, 1, "state"),
                                  QStringLiteral("Fertig – Gerät entnehmen"), kHandsetMs);
        QList<record::Row> completed;
        for (const record::Row& row : recordRows(recordFile_)) {
            // Only completed rows count, and there must be exactly one, for serial 101.
            if (!row.begun)
                completed.append(row);
        }
        QCOMPARE(completed.size(), 1);
        QCOMPARE(completed.first().identityAfter, QStringLiteral("KRN11B000101"));
    }

    // While the record goes out, the bar fills over its time on the line
    // and stops full; once the job has ended it is gone.
    void theBarFillsOverTheRecordsTimeOnTheLine() {
        // Tests a tile on its own, fed states directly, with no window or handset.
        StationTile tile(1);
        tile.show();
        auto* bar = tile.findChild<QProgressBar*>(QStringLiteral("progress"));
        QVERIFY(bar->isHidden());
        // Writing with 600 ms on the line: the bar appears at 0, grows, and reaches its maximum.
        tile.showTile({station::State::Writing, QStringLiteral("KRN11B000101"), {}, 600ms});
        QCOMPARE(tileText(tile, "state"), QStringLiteral("Wird geschrieben …"));
        QCOMPARE(tileText(tile, "symbol"), QStringLiteral("…"));
        QVERIFY(bar->isVisible());
        QCOMPARE(bar->value(), 0);
        QTRY_VERIFY(bar->value() > 0);
        QTRY_COMPARE(bar->value(), bar->maximum());
        // 300 ms later it is still full, neither restarted nor hidden.
        QTest::qWait(300);
        QCOMPARE(bar->value(), bar->maximum());
        // A passed handset hides the bar.
        tile.showTile({station::State::Passed, QStringLiteral("KRN11B000101"), {}, {}});
        QVERIFY(bar->isHidden());
        // A new write starts the bar from 0 again.
        tile.showTile({station::State::Writing, QStringLiteral("KRN11B000102"), {}, 600ms});
        QCOMPARE(bar->value(), 0);
    }

    // A handset that waits for the record asks, from across the bench, to be
    // left where it is.
    void aWaitingTileAsksForItsHandsetToBeLeftIn() {
        StationTile tile(2);
        tile.show();
        // Waiting: the text asks for the handset to be left in place, with the clock symbol, the
        // identity kept and no bar.
        tile.showTile({station::State::Waiting, QStringLiteral("KRN11B000102"), {}, {}});
        QCOMPARE(tileText(tile, "state"),
                 QStringLiteral("Protokoll nicht erreichbar – Gerät bitte liegen lassen"));
        QCOMPARE(tileText(tile, "symbol"), QStringLiteral("◷"));
        QCOMPARE(tileText(tile, "identity"), QStringLiteral("KRN11B000102"));
        QVERIFY(tile.findChild<QProgressBar*>(QStringLiteral("progress"))->isHidden());
    }

private:
    // Replaced in each init; deleting the previous QTemporaryDir removes its folder and everything
    // written there.
    std::unique_ptr<QTemporaryDir> dir_;
    QString recordFile_;
    QString jobFile_;
};

QTEST_MAIN(StationWindowTest)
#include "tst_stationwindow.moc"
