/*
 * Integration tests of the production record as the window tool fills it: which sends become rows,
 * that a window run matches one from the krn-pp command line, how each way a send ends is kept,
 * how a failing or held record file is told and caught up, and the Protokoll window that reads,
 * filters, charts and exports rows. init removes the file at the default path, moves the working
 * directory into a new temporary folder and makes a MessageRecorder; cleanup ends the session and
 * moves back. rowsInRecord opens the default path on each call, so checks poll with QTRY until the
 * tool's writes have landed.
 */
#include "AnsweringTerminal.h"
#include "CliRun.h"
#include "CsvReader.h"
#include "EventLoopGaps.h"
#include "FileHolder.h"
#include "MessageRecorder.h"
#include "RecordFixtures.h"
#include "SimulatedHandset.h"
#include "ToolSession.h"
#include "WorkbookReader.h"

#include "engine/link/DeviceLink.h"
#include "engine/link/LinkTraffic.h"
#include "engine/record/Origin.h"
#include "engine/record/ProductionRecord.h"
#include "engine/shared/Allgemein.h"
#include "windows/baselist/Basis.h"
#include "windows/controls/Forms.h"
#include "windows/main/Start.h"
#include "windows/parameters/Parameter.h"
#include "windows/port/COMxSet.h"
#include "windows/record/Protokoll.h"
#include "windows/trace/SIM.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QBarSet>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QSet>
#include <QSettings>
#include <QSignalSpy>
#include <QStackedBarSeries>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <functional>
#include <tuple>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace {

// Takes any QAbstractButton, so radio buttons such as o_testB_1 can be clicked by name as well as
// push buttons; the button must exist under that name.
void click(QWidget* window, const QString& name) {
    window->findChild<QAbstractButton*>(name)->click();
}

// Opens the record read-only on each call, so rows written since by the tool or by krn-pp are
// seen; when the file cannot be opened the result is an empty list rather than a failure here.
QList<record::Row> rowsInRecord() {
    const record::OpenedRecord opened = record::ProductionRecord::open(
        record::ProductionRecord::defaultPath(), record::Access::Read);
    return opened.record ? readRuns(*opened.record).rows : QList<record::Row>();
}

// One "command outcome" text per row, such as "service rest Acknowledged", in the record's order.
QStringList commandsAndOutcomes(const QList<record::Row>& rows) {
    QStringList said;
    for (const record::Row& row : rows)
        said.append(row.command + u' ' + row.outcome);
    return said;
}

// Used for rows whose order the record does not fix, such as sends within one millisecond.
QStringList sorted(QStringList texts) {
    texts.sort();
    return texts;
}

// What the chart's stacked bars add up to, per outcome.
QMap<QString, int> stackedCounts(QChart* chart) {
    QMap<QString, int> counts;
    // Every series is taken as a QStackedBarSeries; each bar set's values are summed over its
    // bars, so a set with 0, 1 and 0 counts 1, and a later set with the same label replaces the
    // earlier count.
    for (QAbstractSeries* series : chart->series()) {
        for (QBarSet* set : qobject_cast<QStackedBarSeries*>(series)->barSets()) {
            int sum = 0;
            for (int i = 0; i < set->count(); ++i)
                sum += int(set->at(i));
            counts[set->label()] = sum;
        }
    }
    return counts;
}

// "Exportieren…" clicked, and its file dialog answered by `answer` once it
// is open, as a user would.
void exportAnswering(QWidget* window, const std::function<void(QFileDialog*)>& answer) {
    // A timer polls every 10 ms for the modal file dialog, because the click below does not return
    // while that dialog runs; it stops before answering so the dialog is answered once.
    QTimer waiting;
    waiting.callOnTimeout([&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        waiting.stop();
        answer(dialog);
    });
    waiting.start(10ms);
    click(window, QStringLiteral("cmdExport"));
    // The rows are written on the window's export thread.
    auto* status = window->findChild<QLabel*>(QStringLiteral("status"));
    // Polled until the status leaves the exporting text, which is when the export has finished.
    QTRY_VERIFY(status->text() != Protokoll::exportingText());
}

// The name typed, then Enter.
void typeFileName(QFileDialog* dialog, const QString& path) {
    // Found by the object name fileNameEdit, which Qt's own dialog widget gives its name field;
    // Return accepts the dialog with the name typed.
    auto* fileName = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    fileName->setText(path);
    QTest::keyClick(fileName, Qt::Key_Return);
}

// The next file dialog that opens is answered with `path`, as a user types it.
void answerFileDialogWith(const QString& path) {
    // The timer lives on the heap with qApp as parent because this function returns before the
    // dialog opens; it deletes itself after the first dialog it finds, and path is captured by
    // value for the same reason.
    auto* waiting = new QTimer(qApp);
    waiting->callOnTimeout([waiting, path] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        waiting->deleteLater();
        typeFileName(dialog, path);
    });
    waiting->start(10ms);
}

record::Row madeRow(const QString& identity, const QString& outcome) {
    // A row as krn-pp write starts one, with port 1, a fixed device path, the same identity before
    // and after, and the given outcome; the rest is left as startRow made it.
    record::Row row = record::startRow(QStringLiteral("krn-pp"), QStringLiteral("write"));
    row.port = 1;
    row.device = QStringLiteral("/dev/ttyUSB0");
    row.identityBefore = row.identityAfter = identity;
    row.outcome = outcome;
    return row;
}

// Two runs of KRN11B000001 and one of KRN11B000002, a millisecond apart:
// rows of one millisecond come in the order of their random ids, and the
// export checks the order. Empty when added, else why not.
QString addThreeRuns() {
    const record::OpenedRecord opened =
        record::ProductionRecord::open(record::ProductionRecord::defaultPath());
    // The refusal text from open is returned when there is no record.
    if (!opened.record)
        return opened.refusal;
    // Times are one millisecond apart in UTC, so by time the runs are Verified, NoReply,
    // NotVerified; a filter for 000001 keeps the first and third.
    QDateTime time = QDateTime::currentDateTimeUtc();
    for (const auto& [identity, outcome] :
         {std::pair{"KRN11B000001", "Verified"}, std::pair{"KRN11B000002", "NoReply"},
          std::pair{"KRN11B000001", "NotVerified"}}) {
        record::Row row = madeRow(QString::fromLatin1(identity), QString::fromLatin1(outcome));
        row.time = time;
        time = time.addMSecs(1);
        // The first problem the record reports stops the loop and is returned, so fewer than three
        // rows may have been added.
        if (const QString problem = opened.record->add(row); !problem.isEmpty())
            return problem;
    }
    return {};
}

// "Datei > Protokoll…" of a main window of its own.
Protokoll* openProtokoll() {
    // Opens a new main window in the non-manufacturer variant and triggers its menu action; the
    // result is null if no Protokoll window was registered.
    session::startMainWindow(false)->findChild<QAction*>(QStringLiteral("mProtokoll"))->trigger();
    return forms::existing<Protokoll>();
}

// How often `widget` took on a busy cursor: the reads that the window
// started, as the user sees them.
class BusyCursors : public QObject {
public:
    // Filters only the given widget's events and never consumes one, since it returns false.
    explicit BusyCursors(QWidget* widget) : widget_(widget) { widget->installEventFilter(this); }
    int count() const { return count_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Counts each change to the busy cursor, so a read that sets and then resets it counts
        // once; changes back to the normal cursor are not counted.
        if (watched == widget_ && event->type() == QEvent::CursorChange &&
            widget_->cursor().shape() == Qt::BusyCursor)
            ++count_;
        return false;
    }

private:
    QWidget* widget_;
    int count_ = 0;
};

// How a send of "Ruhestellung" ends in the table below.
enum class Ending {
    Acknowledged,
    Refused,
    NoReply,
    PortError,
    PortChanged,
    WindowClosed,
    StopAsked
};

QByteArray identityReply(const QByteArray& identity) {
    // Builds an identity reply frame around the given identity with fixed remaining fields; the
    // identity is not checked here, so tests can pass malformed ones.
    return '\x02' + identity + ",0815,0,00050501\x8f\x80" + "05015015\x03";
}

void breakFile(const QString& path) {
    // Makes the folder first, so a missing folder does not stop the write; the bytes written are
    // not a database, which the tool reports as keine SQLite-Datenbank.
    QDir().mkpath(QFileInfo(path).path());
    QFile garbage(path);
    if (garbage.open(QIODevice::WriteOnly))
        garbage.write("keine Datenbank");
}

// The port dialog's OK on the same port: the port is closed and opened
// again, as when the technician plugs the next handset in.
void changePort() {
    // Opens the port dialog and presses OK without changing anything.
    COMxSet* dialog = forms::show<COMxSet>();
    dialog->findChild<QAbstractButton*>(QStringLiteral("ComxOK"))->click();
}

// Whether the process has a handler for SIGTERM yet (its caught signals
// as the kernel lists them).
bool catchesSigterm(qint64 pid) {
    // Reads the kernel's status file for the process; false if it cannot be opened, for example
    // once the process has ended.
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("SigCgt:"))
            return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (SIGTERM - 1)) & 1;
    }
    return false;
}

// Keeps only boxes titled Produktionsprotokoll, so other boxes the windows show do not count.
QList<MessageRecorder::Message> recordMessages(const MessageRecorder& recorder) {
    QList<MessageRecorder::Message> said;
    for (const MessageRecorder::Message& message : recorder.messages()) {
        if (message.title == QStringLiteral("Produktionsprotokoll"))
            said.append(message);
    }
    return said;
}

} // namespace

// Registers Ending with the meta-type system, which QTest::addColumn and QFETCH need for a type of
// their own.
Q_DECLARE_METATYPE(Ending)

// The window tool's rows in the production record, and its window
// "Protokoll".
class WindowRecordTest : public QObject {
    Q_OBJECT

private:
    // Replaced in each init; the previous folder and its files are removed as the old
    // QTemporaryDir is destroyed.
    std::unique_ptr<QTemporaryDir> folder_;
    // The working directory before init, restored in cleanup so the next test starts where it
    // began.
    QString previousFolder_;
    MessageRecorder* recorder_ = nullptr;

private Q_SLOTS:
    void init() {
        // Removes any record at the default path before the working directory changes.
        QFile::remove(record::ProductionRecord::defaultPath());
        folder_ = std::make_unique<QTemporaryDir>();
        previousFolder_ = QDir::currentPath();
        // A failing change fails the test here rather than letting rows land in the previous
        // folder.
        QVERIFY(QDir::setCurrent(folder_->path()));
        recorder_ = new MessageRecorder;
    }
    void cleanup() {
        // The session ends before the recorder goes, so boxes shown while windows close are still
        // caught, and before the working directory is restored.
        session::endAll();
        delete recorder_;
        QDir::setCurrent(previousFolder_);
    }

    // What changes the handset is a row, kept once its exchange has ended;
    // what only asks or switches the trace is none.
    void eachSendThatChangesTheHandsetIsARow() {
        // The list file that the list send reads, one line, in the temporary folder; writeFile
        // returns its path, empty on failure.
        QVERIFY(!writeFile(*folder_, Basis::listFileName(), "0012345678AB\r\n").isEmpty());
        SimulatedHandset handset({QStringLiteral("--option"), QStringLiteral("D")});
        handset.useAsPort(1);
        Start* start = session::startMainWindow(true);
        // The receive comes first so the identity is known; it makes no row itself, since none is
        // expected for it below.
        click(start, QStringLiteral("Command2"));
        QTRY_COMPARE(start->statusText(), QStringLiteral("Seriennummer / Parameter empfangen"));
        SIM* trace = forms::show<SIM>();
        // Trace on and then off: neither may become a row.
        click(trace, QStringLiteral("o_trace_1"));
        click(trace, QStringLiteral("o_trace_0"));
        QTRY_COMPARE(start->statusText(), QStringLiteral("Trace ausgeschaltet"));

        click(start, QStringLiteral("stb"));
        QTRY_COMPARE(start->statusText(), QStringLiteral("Ruhestellung KRN-11"));
        click(start, QStringLiteral("o_testB_1"));
        QTRY_COMPARE(start->statusText(), QStringLiteral("Test Bereiche"));
        // A PIN typed for the registration; checked at the end never to reach the record file.
        start->findChild<QLineEdit*>(QStringLiteral("PIN"))->setText(QStringLiteral("98765"));
        click(start, QStringLiteral("Command3"));
        // The radio module's answer first: the calibration takes all that comes.
        QTRY_VERIFY(start->traffic().log().text().contains(QStringLiteral("OK<CR>")));
        click(start, QStringLiteral("Command5"));
        // Compared at once: the calibration's status is set before the click returns.
        QCOMPARE(start->statusText(), QStringLiteral("Kalibrierung ok"));
        Parameter* parameters = forms::show<Parameter>();
        // The parameter window sends its set and reads it back, which makes the row Verified.
        click(parameters, QStringLiteral("Command18"));
        QTRY_COMPARE(parameters->statusText(), QStringLiteral("Parameter gesendet und geprüft"));
        Basis* stations = forms::show<Basis>();
        // The list send reads the list file written above.
        click(stations, QStringLiteral("Command2"));

        // Sends of one millisecond (the calibration and the parameter record
        // right after it, or two service frames) sort by their random ids.
        // The parameter window reads its set back: the run ends Verified.
        QStringList expected{QStringLiteral("service rest Acknowledged"),
                             QStringLiteral("service areas on Acknowledged"),
                             QStringLiteral("service register * Sent"),
                             QStringLiteral("service calibrate Acknowledged"),
                             QStringLiteral("write Verified"),
                             QStringLiteral("list Acknowledged")};
        expected.sort();
        // Polled until all six rows are completed; the register row ends Sent, not Acknowledged.
        QTRY_COMPARE(sorted(commandsAndOutcomes(rowsInRecord())), expected);
        const QList<record::Row> rows = rowsInRecord();
        // Every window row names the program krn_pp, port 1, the simulated device and the identity
        // from the receive, before and after alike.
        for (const record::Row& row : rows) {
            QCOMPARE(row.program, QStringLiteral("krn_pp"));
            QCOMPARE(row.port, 1);
            QCOMPARE(row.device, handset.devicePath());
            QCOMPARE(row.identityBefore, QStringLiteral("KRN11D000123"));
            QCOMPARE(row.identityAfter, QStringLiteral("KRN11D000123"));
        }
        // recordSent of the first row with the given command, or empty when there is none.
        const auto sentBy = [&rows](const QString& command) {
            const auto row = std::find_if(rows.begin(), rows.end(), [&](const record::Row& row) {
                return row.command == command;
            });
            return row == rows.end() ? QString() : row->recordSent;
        };
        QCOMPARE(sentBy(QStringLiteral("service rest")), QStringLiteral("<STX>S<ETX>"));
        QCOMPARE(sentBy(QStringLiteral("service register *")), QStringLiteral("AT ^ SOAC*,1<CR>"));
        QVERIFY(sentBy(QStringLiteral("write")).startsWith(QStringLiteral("<STX>P:KRN11D000123,")));
        // A list as krn-pp keeps it: head and count, its file in the file columns.
        QCOMPARE(sentBy(QStringLiteral("list")), QStringLiteral("L:101, 1 Zeile"));
        const record::Row list =
            *std::find_if(rows.begin(), rows.end(), [](const record::Row& row) {
                return row.command == QStringLiteral("list");
            });
        QCOMPARE(list.file, Basis::listFileName());
        // The hash of the bytes the list file was written with, so the row names the very file
        // sent.
        QCOMPARE(list.fileSha256, record::bytesSha256("0012345678AB\r\n"));
        // Each row is a completion that points at its begun row.
        for (const record::Row& row : rows)
            QVERIFY2(!row.begunId.isEmpty(), qPrintable(row.command));
        QVERIFY(recorder_->messages().isEmpty());
        // The PIN must be in neither the database file nor its write-ahead log; a log that cannot
        // be opened, as when there is none, passes.
        QFile database(record::ProductionRecord::defaultPath());
        QVERIFY(database.open(QIODevice::ReadOnly));
        QFile wal(record::ProductionRecord::defaultPath() + QStringLiteral("-wal"));
        QVERIFY(!database.readAll().contains("98765") &&
                (!wal.open(QIODevice::ReadOnly) || !wal.readAll().contains("98765")));
    }

    // One parameter file sent from the parameter window and by `krn-pp
    // write` to the same handset: both runs fill the same columns with the
    // same words, the file and its SHA-256 included, as two rows each.
    void aFileSentFromTheWindowAndByKrnPpKeepsTheSameRun_data() {
        // handset holds the SimulatedHandset's arguments; status is krn-pp's expected exit code,
        // which the rows' status must match too: 0 for Verified, 3 for Refused with --nak.
        QTest::addColumn<QStringList>("handset");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<int>("status");
        QTest::newRow("read back the same") << QStringList() << u"Verified"_s << 0;
        QTest::newRow("refused") << QStringList{u"--nak"_s} << u"Refused"_s << 3;
    }

    void aFileSentFromTheWindowAndByKrnPpKeepsTheSameRun() {
        QFETCH(QStringList, handset);
        QFETCH(QString, outcome);
        QFETCH(int, status);
        // A parameter file written to the temporary folder, loaded by the window and given to
        // krn-pp at the same path.
        const QString file = writeFile(*folder_, QStringLiteral("geraet.ini"),
                                       "[Parameter]\nFormat=1\nanr1=0301234\nanr2=110\nabt2=12\n"
                                       "abt3=34\ntsna=07\nfeld=42\ntlage=120\ntruhe=900\n"
                                       "o_alarm=Aus\no_lage=Ein\no_ruhe=Ein\no_rscan=Aus\n");
        SimulatedHandset simulated(handset);
        simulated.useAsPort(1);
        session::startMainWindow(true);
        Parameter* parameters = forms::show<Parameter>();
        // Opening the parameter window first receives the handset's identity and parameters.
        QTRY_COMPARE(parameters->statusText(),
                     QStringLiteral("Seriennummer / Parameter empfangen"));
        // Set up before the click, since cmdLaden opens its file dialog and does not return until
        // it is answered.
        answerFileDialogWith(file);
        click(parameters, QStringLiteral("cmdLaden"));
        QCOMPARE(parameters->statusText(), QStringLiteral("Parameter geladen: geraet.ini"));
        click(parameters, QStringLiteral("Command18"));
        const QString run = QStringLiteral("write ") + outcome;
        // Exactly one row: the send, not the window's opening receive.
        QTRY_COMPARE(commandsAndOutcomes(rowsInRecord()), QStringList{run});
        // The port is the tool's until it ends.
        session::endAll();

        const Run written =
            runCli({QStringLiteral("--port"), QStringLiteral("1"), QStringLiteral("write"), file});
        // The exit code must match the row's outcome; stderr is shown on failure.
        QVERIFY2(written.exitCode == status, qPrintable(written.err));
        const QList<record::Row> runs = rowsInRecord();
        QCOMPARE(commandsAndOutcomes(runs), (QStringList{run, run}));
        // Rows come in the order they were written, so the window's run is first.
        const record::Row& window = runs.at(0);
        const record::Row& commandLine = runs.at(1);
        QCOMPARE(window.program, QStringLiteral("krn_pp"));
        QCOMPARE(commandLine.program, QStringLiteral("krn-pp"));
        // Compares which columns are filled, not their contents, for columns such as host, user
        // and begunId whose values differ between the two runs.
        const auto filled = [](const record::Row& row) {
            return QList<bool>{!row.adapterSerial.isEmpty(), !row.identityBefore.isEmpty(),
                               !row.identityAfter.isEmpty(), !row.file.isEmpty(),
                               !row.fileSha256.isEmpty(),    !row.recordSent.isEmpty(),
                               !row.begunId.isEmpty(),       !row.host.isEmpty(),
                               !row.user.isEmpty()};
        };
        QCOMPARE(filled(window), filled(commandLine));
        // Columns that must match word for word, compared through pointers to members.
        for (const auto& column :
             {&record::Row::command, &record::Row::device, &record::Row::identityBefore,
              &record::Row::identityAfter, &record::Row::file, &record::Row::fileSha256,
              &record::Row::recordSent, &record::Row::outcome})
            QCOMPARE(window.*column, commandLine.*column);
        QCOMPARE(window.port, commandLine.port);
        QCOMPARE(window.status, commandLine.status);
        // The window stores the file by its name alone, while the hash is of the file at its full
        // path.
        QCOMPARE(window.file, QStringLiteral("geraet.ini"));
        QCOMPARE(window.fileSha256, record::fileSha256(file).value_or(QString()));
    }

    // A send made while the link still tells of the last exchange's end (a
    // window that reacts to it, a box open on its event loop) has its frame
    // told only afterwards: it is a run all the same.
    void aSendWhileTheLastEndIsToldIsARunToo() {
        SimulatedHandset handset;
        handset.useAsPort(1);
        Start* start = session::startMainWindow(true);
        // Context object for the connection, so the handler can cut it and it ends with the test.
        QObject reacting;
        QObject::connect(&start->link(), &DeviceLink::exchangeEnded, &reacting,
                         [start, &reacting](const exchange::Ended& ended) {
                             // Only the end of the command exchange, the rest-position send,
                             // reacts; other kinds are ignored.
                             if (ended.kind != exchange::Kind::Command)
                                 return;
                             // Disconnects first, so the second send's own end does not click
                             // again.
                             QObject::disconnect(&start->link(), nullptr, &reacting, nullptr);
                             // The area-test send is clicked while exchangeEnded is still being
                             // emitted for the first.
                             click(start, QStringLiteral("o_testB_1"));
                         });
        click(start, QStringLiteral("stb"));
        // The second send's status shows it ran.
        QTRY_COMPARE(start->statusText(), QStringLiteral("Test Bereiche"));

        // Runs are listed by the wall clock, which a machine may set back
        // between the two.
        const QStringList expected{QStringLiteral("service areas on Acknowledged"),
                                   QStringLiteral("service rest Acknowledged")};
        QTRY_COMPARE(sorted(commandsAndOutcomes(rowsInRecord())), expected);
    }

    // The tool stays usable; the user hears of it once.
    void anUnusableRecordIsSaidOnce() {
        // Writes bytes that are not a database at the default path, creating its folder if needed.
        QDir().mkpath(QFileInfo(record::ProductionRecord::defaultPath()).path());
        QFile garbage(record::ProductionRecord::defaultPath());
        QVERIFY(garbage.open(QIODevice::WriteOnly));
        garbage.write("keine Datenbank");
        garbage.close();
        SimulatedHandset handset;
        handset.useAsPort(1);
        Start* start = session::startMainWindow(true);

        // Two sends, each trying to write to the unusable file.
        click(start, QStringLiteral("stb"));
        QTRY_COMPARE(start->statusText(), QStringLiteral("Ruhestellung KRN-11"));
        click(start, QStringLiteral("o_testB_1"));
        QTRY_COMPARE(start->statusText(), QStringLiteral("Test Bereiche"));

        // One box for both sends.
        QCOMPARE(recorder_->messages().size(), 1);
        QCOMPARE(recorder_->messages().first().title, QStringLiteral("Produktionsprotokoll"));
        QVERIFY2(
            recorder_->messages().first().text.contains(QStringLiteral("keine SQLite-Datenbank")),
            qPrintable(recorder_->messages().first().text));
    }

    // Another program's write transaction holds the file: the window goes
    // on answering, and every row arrives once the file is free again.
    void theWindowAnswersWhileAnotherProgramHoldsTheFile() {
        SimulatedHandset handset;
        handset.useAsPort(1);
        Start* start = session::startMainWindow(true);
        // Counts each send's end, so the loop can wait for one before clicking the next.
        QSignalSpy ended(&start->link(), &DeviceLink::exchangeEnded);
        click(start, QStringLiteral("stb"));
        // The first send's row is in before the file is held.
        QTRY_COMPARE(rowsInRecord().size(), 1);

        // Holds a write transaction on the record from outside the tool; holding() confirms it got
        // one.
        FileHolder holder(record::ProductionRecord::defaultPath());
        QVERIFY(holder.holding());
        // Measures the longest time the event loop went unserved from here on.
        EventLoopGaps gaps;
        for (int send = 2; send <= 7; ++send) {
            // Sends 2 to 7 alternate, even ones rest position and odd ones area test, so 2 is stb
            // and 3 is o_testB_1; each waits for its own end.
            click(start, send % 2 ? QStringLiteral("o_testB_1") : QStringLiteral("stb"));
            QTRY_COMPARE(ended.size(), send);
        }
        // Still only the first row while the file is held: the six sends wait for it.
        QTest::qWait(500);
        QCOMPARE(rowsInRecord().size(), 1);
        holder.release();

        // All six held rows arrive once the file is free.
        QTRY_COMPARE(rowsInRecord().size(), 7);
        // No pause of 100 ms or more: waiting for the file never blocked the window.
        QVERIFY2(gaps.longest() < 100ms, qPrintable(QString::number(gaps.longest().count())));
        QSet<QString> ids;
        for (const record::Row& row : rowsInRecord())
            ids.insert(row.id);
        // Seven distinct ids: no row was written twice.
        QCOMPARE(ids.size(), 7);
        QVERIFY(recorder_->messages().isEmpty());
    }

    // Whatever ends a send, it is one run (a begun row and its completion),
    // also when the file takes it only later; and after the handset on the port was swapped, the
    // row does not name the one before.
    void everySendIsOneRunHoweverItEnds_data() {
        QTest::addColumn<Ending>("ending");
        QTest::addColumn<bool>("fileFailing");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<int>("status");
        // Each of the seven endings runs once with a working file and once with a file that is not
        // a database, fourteen rows in all; outcome and status are what the completed row must
        // hold, as Stopped with status 10 for SIGTERM.
        for (const bool failing : {false, true}) {
            for (const auto& [ending, name, outcome, status] :
                 {std::tuple{Ending::Acknowledged, "acknowledged", "Acknowledged", 0},
                  std::tuple{Ending::Refused, "refused", "Refused", 3},
                  std::tuple{Ending::NoReply, "no reply", "NoReply", 4},
                  std::tuple{Ending::PortError, "device gone", "PortError", 5},
                  std::tuple{Ending::PortChanged, "port changed", "Cancelled", 4},
                  std::tuple{Ending::WindowClosed, "window closed", "Cancelled", 4},
                  std::tuple{Ending::StopAsked, "SIGTERM", "Stopped", 10}}) {
                QTest::addRow("%s, file %s", name, failing ? "failing" : "ok")
                    << ending << failing << QString::fromLatin1(outcome) << status;
            }
        }
    }
    void everySendIsOneRunHoweverItEnds() {
        QFETCH(Ending, ending);
        QFETCH(bool, fileFailing);
        QFETCH(QString, outcome);
        QFETCH(int, status);
        AnsweringTerminal line;
        // The terminal could be opened; the test cannot run without it.
        QVERIFY(line.isValid());
        line.setIdentityReply(identityReply("KRN11B000001"));
        // Acknowledged and Refused are set by how the line answers each frame; the other endings
        // set neither and act while the send runs.
        if (ending == Ending::Acknowledged)
            line.acknowledgeEveryFrame();
        if (ending == Ending::Refused)
            line.answerEveryFrameWith(QByteArrayLiteral("\x02\x15\x03"));
        line.useAsPort(1);
        Start* start = session::startMainWindow(true);
        // The receive reads an identity; the port change after it stands for a swapped handset, so
        // the row must not name that identity.
        click(start, QStringLiteral("Command2"));
        QTRY_COMPARE(start->statusText(), QStringLiteral("Seriennummer / Parameter empfangen"));
        changePort();
        // The port is open again before the send.
        QTRY_VERIFY(start->link().portOpen());
        // Breaks the file only now, after the receive, so it is the send's rows that cannot be
        // written.
        if (fileFailing)
            breakFile(record::ProductionRecord::defaultPath());

        QSignalSpy ended(&start->link(), &DeviceLink::exchangeEnded);
        click(start, QStringLiteral("stb"));
        // The line hangs up while the send waits: the device is gone.
        if (ending == Ending::PortError)
            line.hangUp();
        // A second port change while the send waits.
        if (ending == Ending::PortChanged)
            changePort();
        if (ending == Ending::WindowClosed) {
            // The main window closes during the send and is polled until gone.
            start->close();
            QTRY_VERIFY(!forms::existing<Start>());
        }
        // As on SIGTERM, the tool is asked to stop while the send waits.
        if (ending == Ending::StopAsked)
            start->stopAsked();
        // Exactly one end is told within 5 s, however the send ended.
        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 5000);
        // The ended event says Cancelled for port changed and window closed, and also for a stop,
        // though that row is kept as Stopped.
        QCOMPARE(ended.first().first().value<exchange::Ended>().outcome ==
                     exchange::Outcome::Cancelled,
                 outcome == QStringLiteral("Cancelled") || ending == Ending::StopAsked);

        if (fileFailing) {
            // A box titled Produktionsprotokoll must come, telling that the file is no database.
            QTRY_VERIFY(!recordMessages(*recorder_).isEmpty());
            QVERIFY2(recordMessages(*recorder_)
                         .first()
                         .text.contains(QStringLiteral("keine SQLite-Datenbank")),
                     qPrintable(recordMessages(*recorder_).first().text));
            // A close or stop cannot wait for the file, so a second box tells that both rows were
            // lost, and the test ends here.
            if (ending == Ending::WindowClosed || ending == Ending::StopAsked) {
                // The end of the tool cannot wait for a file that fails:
                // the begun row and its completion are lost.
                QCOMPARE(recordMessages(*recorder_).size(), 2);
                QCOMPARE(recordMessages(*recorder_).last().text,
                         QStringLiteral("2 Zeilen wurden nicht ins Produktionsprotokoll "
                                        "geschrieben."));
                return;
            }
            // Removing the broken file lets the next retry create a working one; the retry timer
            // is shortened to 10 ms so it comes at once.
            QVERIFY(QFile::remove(record::ProductionRecord::defaultPath()));
            start->findChild<QTimer*>(QStringLiteral("recordRetry"))->setInterval(10ms);
        }
        // Polled until one row, completed, is in.
        QTRY_VERIFY(rowsInRecord().size() == 1 && !rowsInRecord().first().begun);
        // A short wait shows that no second row comes later from a retry.
        QTest::qWait(100);
        const QList<record::Row> rows = rowsInRecord();
        QCOMPARE(rows.size(), 1);
        // The completion of a begun row, as krn-pp keeps a send.
        QVERIFY(!rows.first().begunId.isEmpty());
        QCOMPARE(rows.first().command, QStringLiteral("service rest"));
        QCOMPARE(rows.first().outcome, outcome);
        QCOMPARE(rows.first().status, status);
        // Empty: the identity read before the port change is not given to the send after it.
        QCOMPARE(rows.first().identityBefore, QString());
        QCOMPARE(rows.first().identityAfter, QString());
        // With a failing file, the one box; otherwise none.
        QCOMPARE(recordMessages(*recorder_).size(), fileFailing ? 1 : 0);
        if (ending != Ending::WindowClosed)
            return;
        // The window says so.
        RowsModel shown;
        // A model like the window's, shown with this one row; an empty identity reads as
        // unbekannt.
        shown.showFirstPage(rows, false);
        QCOMPARE(shown.index(0, RowsModel::IdentityBefore).data().toString(),
                 QStringLiteral("unbekannt"));
    }

    // Logging out or shutting down sends SIGTERM: the tool ends as a program
    // that was asked to, not killed by the signal.
    void theToolEndsOnSigterm() {
        QProcess tool;
        // KRN_PP_WINDOWS_PATH is a compile-time path to the built window tool.
        tool.start(QStringLiteral(KRN_PP_WINDOWS_PATH), {});
        QVERIFY(tool.waitForStarted());
        // Waits, up to 20 s, for the tool's SIGTERM handler; a signal sent before it exists would
        // end the tool by the default action, a crash exit.
        QTRY_VERIFY_WITH_TIMEOUT(catchesSigterm(tool.processId()), 20000);
        ::kill(pid_t(tool.processId()), SIGTERM);
        // Normal exit with code 0: the handler ended the tool as a program.
        QVERIFY(tool.waitForFinished(10000));
        QCOMPARE(tool.exitStatus(), QProcess::NormalExit);
        QCOMPARE(tool.exitCode(), 0);
    }

    // A location the settings give wrongly is told; the rows go to the
    // default file meanwhile.
    void aBadLocationSettingLeavesTheDefaultFileWorking() {
        // A location the tool cannot use is stored in its settings before the main window starts.
        QSettings(QStringLiteral("KRN"), QStringLiteral("KRN_PP"))
            .setValue(QStringLiteral("record/location"),
                      QStringLiteral("postgresql://krn@linie:5432/protokoll?sslmode=require"));
        SimulatedHandset handset;
        handset.useAsPort(1);
        Start* start = session::startMainWindow(true);
        click(start, QStringLiteral("stb"));
        QTRY_COMPARE(start->statusText(), QStringLiteral("Ruhestellung KRN-11"));
        click(start, QStringLiteral("o_testB_1"));
        // Both rows reach the default file despite the setting.
        QTRY_COMPARE(rowsInRecord().size(), 2);
        // The group is removed before the checks, so a failing check does not leave it for later
        // tests.
        QSettings(QStringLiteral("KRN"), QStringLiteral("KRN_PP")).remove(QStringLiteral("record"));

        // One box for the setting, not one per send.
        QCOMPARE(recordMessages(*recorder_).size(), 1);
        const QString said = recordMessages(*recorder_).first().text;
        // The box ends with a line, after a carriage return, naming the default file's path.
        QVERIFY2(said.endsWith(QStringLiteral("\rDie Zeilen kommen in die Datei \"%1\".")
                                   .arg(record::ProductionRecord::defaultPath())),
                 qPrintable(said));
        QVERIFY2(said.startsWith(QStringLiteral("Ungültiger Ort des Produktionsprotokolls")),
                 qPrintable(said));
    }

    void theProtokollWindowShowsFiltersAndExports() {
        // Three runs: two for serial 000001, Verified and NotVerified, and one for 000002,
        // NoReply.
        QCOMPARE(addThreeRuns(), QString());
        // A handset on port 1 for the main window that opens the record window.
        SimulatedHandset handset;
        handset.useAsPort(1);
        Protokoll* window = openProtokoll();
        QVERIFY(window);
        auto* table = window->findChild<QTableView*>(QStringLiteral("rows"));
        // The window reads all three runs first.
        QTRY_COMPARE(table->model()->rowCount(), 3);
        QCOMPARE(table->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Zeit"));

        auto* chart = window->findChild<QChartView*>(QStringLiteral("chart"))->chart();
        // The chart comes after the rows, counted on a thread of its own.
        QTRY_COMPARE(chart->title(), QStringLiteral("Geräte je Stunde"));
        // The legend speaks German; the record keeps its stored words.
        QCOMPARE(stackedCounts(chart),
                 (QMap<QString, int>{{QStringLiteral("Keine Antwort"), 1},
                                     {QStringLiteral("Prüfung fehlgeschlagen"), 1},
                                     {QStringLiteral("Geprüft"), 1}}));
        QCOMPARE(table->model()->index(0, RowsModel::Outcome).data().toString(),
                 QStringLiteral("Geprüft"));

        // Filtering by 000001 leaves the two runs of KRN11B000001, one Verified and one
        // NotVerified.
        window->findChild<QLineEdit*>(QStringLiteral("serial"))->setText(QStringLiteral("000001"));
        QTRY_COMPARE(table->model()->rowCount(), 2);
        QTRY_COMPARE(stackedCounts(chart),
                     (QMap<QString, int>{{QStringLiteral("Prüfung fehlgeschlagen"), 1},
                                         {QStringLiteral("Geprüft"), 1}}));
        // A week is drawn by the day.
        window->findChild<QDateEdit*>(QStringLiteral("von"))
            ->setDate(QDate::currentDate().addDays(-6));
        QTRY_COMPARE(chart->title(), QStringLiteral("Geräte je Tag"));
        auto* days = qobject_cast<QCategoryAxis*>(chart->axes(Qt::Horizontal).first());
        QCOMPARE(days->categoriesLabels().size(), 7);
        QCOMPARE(days->categoriesLabels().last(), QDate::currentDate().toString(u"dd.MM."));
        const auto* bars = qobject_cast<QStackedBarSeries*>(chart->series().first());
        QCOMPARE(bars->barSets().first()->count(), 7);
        // The serial filter still holds after the date change.
        QTRY_COMPARE(table->model()->rowCount(), 2);

        const QString exported = folder_->filePath(QStringLiteral("protokoll.csv"));
        // Typing a name ending in .csv writes CSV.
        exportAnswering(window, [&](QFileDialog* dialog) { typeFileName(dialog, exported); });

        QFile file(exported);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const std::optional<QList<QStringList>> csv = parsedCsv(file.readAll());
        QVERIFY(csv);
        // A header and the two filtered rows, oldest first; column 13 holds the outcome in the
        // record's stored words.
        QCOMPARE(csv->size(), 3);
        QCOMPARE(csv->at(1).at(13), QStringLiteral("Verified"));
        QCOMPARE(csv->at(2).at(13), QStringLiteral("NotVerified"));
        QVERIFY(window->findChild<QLabel*>(QStringLiteral("status"))
                    ->text()
                    .startsWith(QStringLiteral("2 Zeilen exportiert")));
    }

    // Keys typed one after another, and a date changed meanwhile, start one
    // read once the user pauses, with the rows of all that was typed.
    void typingStartsOneReadOnceTheUserPauses() {
        QCOMPARE(addThreeRuns(), QString());
        SimulatedHandset handset;
        handset.useAsPort(1);
        Protokoll* window = openProtokoll();
        QVERIFY(window);
        auto* table = window->findChild<QTableView*>(QStringLiteral("rows"));
        auto* status = window->findChild<QLabel*>(QStringLiteral("status"));
        QTRY_COMPARE(table->model()->rowCount(), 3);
        // Counts reads from here on, after the opening read.
        const BusyCursors reads(table);

        // Six keys with 20 ms between them: none starts a read while typing goes on.
        QTest::keyClicks(window->findChild<QLineEdit*>(QStringLiteral("serial")),
                         QStringLiteral("000001"), Qt::NoModifier, 20);
        QCOMPARE(reads.count(), 0);
        QCOMPARE(table->model()->rowCount(), 3);
        // The date change, made before the user pauses, joins the same read.
        window->findChild<QDateEdit*>(QStringLiteral("von"))
            ->setDate(QDate::currentDate().addDays(-6));
        // Right after, the status still tells of the three rows the opening read found.
        QCOMPARE(status->text(),
                 QStringLiteral("3 Zeilen aus %1").arg(record::ProductionRecord::defaultPath()));

        // Once the user pauses, one read with both filters gives two rows.
        QTRY_COMPARE(
            status->text(),
            QStringLiteral("2 Zeilen aus %1").arg(record::ProductionRecord::defaultPath()));
        // Exactly one read for all six keys and the date.
        QCOMPARE(reads.count(), 1);
        QTRY_COMPARE(table->model()->rowCount(), 2);
        QCOMPARE(window->findChild<QChartView*>(QStringLiteral("chart"))->chart()->title(),
                 QStringLiteral("Geräte je Tag"));
        // The busy cursor is gone once the read is shown.
        QVERIFY(table->cursor().shape() != Qt::BusyCursor);
    }

    // "Aktualisieren" clicked twice, for two serial numbers, before either
    // read is back: the table only ever shows the later one's rows.
    void anEarlierReadNeverShowsAfterALaterOne() {
        QCOMPARE(addThreeRuns(), QString());
        SimulatedHandset handset;
        handset.useAsPort(1);
        Protokoll* window = openProtokoll();
        QVERIFY(window);
        auto* table = window->findChild<QTableView*>(QStringLiteral("rows"));
        auto* serial = window->findChild<QLineEdit*>(QStringLiteral("serial"));
        QTRY_COMPARE(table->model()->rowCount(), 3);
        QList<int> shown;
        // Context for the connection, ending with the test.
        const QObject watching;
        // Records the row count at each reset of the table's model, that is, at each read shown.
        connect(table->model(), &QAbstractItemModel::modelReset, &watching,
                [&] { shown.append(table->model()->rowCount()); });

        // 000002 would show one row and 000001 two; both reads start before either is back.
        serial->setText(QStringLiteral("000002"));
        click(window, QStringLiteral("cmdAktualisieren"));
        serial->setText(QStringLiteral("000001"));
        click(window, QStringLiteral("cmdAktualisieren"));
        QTRY_COMPARE(
            window->findChild<QLabel*>(QStringLiteral("status"))->text(),
            QStringLiteral("2 Zeilen aus %1").arg(record::ProductionRecord::defaultPath()));
        // One reset only, with two rows: the earlier read's result was never shown.
        QCOMPARE(shown, QList<int>{2});
    }

    // "Exportieren…" offers a workbook first and CSV beside it. A name typed
    // with its extension is written as that kind whatever the filter; a name
    // without one gets the extension of the filter chosen.
    void theExportWritesTheKindChosen_data() {
        // csvChosen picks the CSV filter in the dialog, typed is the name entered, written is the
        // one file expected in the folder, and workbook says whether it is checked as a workbook
        // or as CSV.
        QTest::addColumn<bool>("csvChosen");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("written");
        QTest::addColumn<bool>("workbook");
        QTest::newRow("workbook by default")
            << false << QStringLiteral("bericht") << QStringLiteral("bericht.xlsx") << true;
        QTest::newRow("CSV chosen")
            << true << QStringLiteral("bericht") << QStringLiteral("bericht.csv") << false;
        QTest::newRow("xlsx typed with CSV chosen")
            << true << QStringLiteral("bericht.xlsx") << QStringLiteral("bericht.xlsx") << true;
    }
    void theExportWritesTheKindChosen() {
        QFETCH(bool, csvChosen);
        QFETCH(QString, typed);
        QFETCH(QString, written);
        QFETCH(bool, workbook);
        {
            const record::OpenedRecord opened =
                record::ProductionRecord::open(record::ProductionRecord::defaultPath());
            QVERIFY(opened.record);
            record::Row row = madeRow(QStringLiteral("KRN11B000007"), QStringLiteral("Verified"));
            // A file name that a spreadsheet would take for a formula: the workbook must keep it
            // as a text cell, and the CSV must prefix it with an apostrophe.
            row.file = QStringLiteral("=HYPERLINK(\"http://x\",\"y\").ini");
            QCOMPARE(opened.record->add(row), QString());
        }
        Protokoll* window = openProtokoll();
        QVERIFY(window);
        QTRY_COMPARE(window->findChild<QTableView*>(QStringLiteral("rows"))->model()->rowCount(),
                     1);
        QStringList offered;
        exportAnswering(window, [&](QFileDialog* dialog) {
            offered = dialog->nameFilters();
            if (csvChosen) {
                auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
                // Down in the file type box selects the second filter, CSV.
                QTest::keyClick(types, Qt::Key_Down);
            }
            typeFileName(dialog, folder_->filePath(typed));
        });

        QCOMPARE(offered, (QStringList{QStringLiteral("Excel-Arbeitsmappe (*.xlsx)"),
                                       QStringLiteral("CSV (*.csv)")}));
        const QString path = folder_->filePath(written);
        // Only the written file exists, as bericht.xlsx when bericht.xlsx is typed under the CSV
        // filter.
        QCOMPARE(QDir(folder_->path()).entryList({QStringLiteral("bericht*")}),
                 QStringList{written});
        if (workbook) {
            const QJsonObject sheet =
                workbookSheet(readWorkbook(path), QStringLiteral("Protokoll"));
            // A header row and the one data row.
            QCOMPARE(sheet.value(QStringLiteral("rows")).toArray().size(), 2);
            // Data row 1, column 10, the file column: a string cell with the name unchanged.
            const QJsonObject file = workbookCell(sheet, 1, 10);
            QCOMPARE(file.value(QStringLiteral("type")).toString(), QStringLiteral("s"));
            QCOMPARE(file.value(QStringLiteral("value")).toString(),
                     QStringLiteral("=HYPERLINK(\"http://x\",\"y\").ini"));
        } else {
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            const std::optional<QList<QStringList>> csv = parsedCsv(file.readAll());
            QVERIFY(csv);
            QCOMPARE(csv->size(), 2);
            // The same column in CSV, starting with an apostrophe.
            QCOMPARE(csv->at(1).at(10), QStringLiteral("'=HYPERLINK(\"http://x\",\"y\").ini"));
        }
        // The status names the path with native separators.
        QCOMPARE(window->findChild<QLabel*>(QStringLiteral("status"))->text(),
                 QStringLiteral("1 Zeilen exportiert: %1").arg(QDir::toNativeSeparators(path)));
    }

    // The windows take any reply with "KRN" in front; the record names a
    // handset only by an identity the line could have given.
    void anIdentityIsRecordedOnlyWhenItPassesTheStrictCheck_data() {
        // identity is what the handset's reply carries; recorded is what the row keeps, empty for
        // each reply that fails the check.
        QTest::addColumn<QByteArray>("identity");
        QTest::addColumn<QString>("recorded");
        QTest::newRow("valid") << QByteArray("KRN11B000007") << QStringLiteral("KRN11B000007");
        QTest::newRow("escape sequence") << QByteArray("KRN\x1b[2J11B0") << QString();
        QTest::newRow("seven digits") << QByteArray("KRN11B0000007") << QString();
        QTest::newRow("another model") << QByteArray("KRN12B000007") << QString();
    }
    void anIdentityIsRecordedOnlyWhenItPassesTheStrictCheck() {
        QFETCH(QByteArray, identity);
        QFETCH(QString, recorded);
        AnsweringTerminal line;
        QVERIFY(line.isValid());
        line.setIdentityReply('\x02' + identity + ",0815,0,00050501\x8f\x80" + "05015015\x03");
        // Every frame is acknowledged so the rest-position send completes.
        line.acknowledgeEveryFrame();
        line.useAsPort(1);
        Start* start = session::startMainWindow(true);
        click(start, QStringLiteral("Command2"));
        // The window takes every one of these replies, each starting with KRN.
        QTRY_COMPARE(start->statusText(), QStringLiteral("Seriennummer / Parameter empfangen"));
        click(start, QStringLiteral("stb"));
        QTRY_COMPARE(start->statusText(), QStringLiteral("Ruhestellung KRN-11"));
        // One row, the rest-position send; the receive makes none.
        QTRY_COMPARE(rowsInRecord().size(), 1);
        QCOMPARE(rowsInRecord().first().identityBefore, recorded);
        QCOMPARE(rowsInRecord().first().identityAfter, recorded);
    }
};

// QTEST_MAIN builds the QApplication the windows need and runs each slot.
QTEST_MAIN(WindowRecordTest)
#include "tst_windowrecord.moc"
