/*
 * Runs the krn-pp command-line program end to end as a separate process and judges it by its exit
 * status, its standard output, its standard error and what reached the line. Each test gives it a
 * device backed by a pseudo-terminal. Behind that device sits a SimulatedHandset that plays a
 * handset, an AnsweringTerminal that records frames and answers as scripted, or a bare
 * PseudoTerminal that runWithAnswer feeds piece by piece. The helpers in the anonymous namespace
 * write parameter and list files into a QTemporaryDir and swap placeholder words in argument
 * strings for their paths. Port numbers reach devices through KRN_PP_COM<n> variables in the
 * child's environment.
 */
#include "AnsweringTerminal.h"
#include "CliRun.h"
#include "PseudoTerminal.h"
#include "SimulatedHandset.h"

#include "engine/baselist/ListRecord.h"
#include "engine/params/ParameterFile.h"
#include "engine/params/ParameterRecord.h"
#include "engine/platform/PortMap.h"

#include <algorithm>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <variant>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Identity reply that the AnsweringTerminal tests give to P?. identify prints it as "KRN11M000777
// M". The verify and diff tests expect it to read back as anr1 0301234, abt2 05, tsna 01, with
// o_lage and o_ruhe shown as Ein, so it differs from someEntries(). The literal is split after
// \x80 because a hex escape takes every hex digit that follows: run together, \x8005… would become
// one escape.
const QByteArray kIdentityReply("\x02KRN11M000777,0301234,0,00050501\x8f\x80"
                                "05015015\x03");

// Fixed parameter set that tests write into files and also use as the expected value. Its anr1 and
// abt2 differ from what kIdentityReply reads back, which the status-9 test relies on.
// badInputIsRefused_data also relies on the file text it yields containing "tsna=07" and
// "Format=1".
params::ParameterEntries someEntries() {
    params::ParameterEntries entries;
    entries.anr1 = QStringLiteral("0301234567");
    entries.anr2 = QStringLiteral("+49 30 99");
    entries.abt2 = QStringLiteral("12");
    entries.abt3 = QStringLiteral("34");
    entries.tsna = QStringLiteral("07");
    entries.feld = QStringLiteral("55");
    entries.tlage = QStringLiteral("120");
    entries.truhe = QStringLiteral("900");
    entries.alarm = true;
    entries.lage = false;
    entries.ruhe = true;
    entries.rscan = false;
    return entries;
}

// The words of `arguments` with LIST and SET replaced by a list file of one
// station, "AB", and a parameter file of someEntries() in `dir`.
QStringList withInputFiles(const QString& arguments, const QTemporaryDir& dir) {
    // Splits on single spaces only, so a placeholder must stand as its own space-separated word
    // and no word can contain a space.
    QStringList words = arguments.split(u' ');
    // replaceInStrings replaces substrings inside every word, so any word containing LIST or SET
    // is changed. Both files are written on every call, even when only one placeholder occurs.
    words.replaceInStrings(QStringLiteral("LIST"),
                           writeFile(dir, QStringLiteral("Liste1.txt"), "AB\r\n"));
    words.replaceInStrings(
        QStringLiteral("SET"),
        writeFile(dir, QStringLiteral("set.ini"), params::parameterFileText(someEntries())));
    return words;
}

// Names the environment variable through which the tests tie a port number to a device path, e.g.
// 3 gives KRN_PP_COM3.
QString portVariable(int number) {
    return QStringLiteral("KRN_PP_COM%1").arg(number);
}

// krn-pp with `arguments` on a line whose far end answers the first frame
// with `pieces`, each written as an arrival of its own.
Run runWithAnswer(const QStringList& arguments, const QList<QByteArray>& pieces) {
    // The pseudo-terminal stands in for the handset's line, so the test writes the far end's
    // answer by hand. If it cannot be opened, a default Run is returned.
    PseudoTerminal line;
    if (!line.isValid())
        return {};
    QProcess process;
    QElapsedTimer clock;
    clock.start();
    // KRN_PP_CLI_PATH is a compile-time macro holding the built program's path. onDevice turns the
    // argument list into one aimed at the pseudo-terminal's device.
    process.start(QStringLiteral(KRN_PP_CLI_PATH), onDevice(line.devicePath(), arguments));
    // Closing standard input at once means anything the program reads from it ends immediately
    // instead of waiting for the test.
    process.closeWriteChannel();
    // Waits for the program's first frame before answering, so no piece can arrive before the
    // request has gone out. A run that sends nothing ends here with a default Run.
    if (line.read().isEmpty())
        return {};
    // Each piece is written and then given 150 ms of event processing, so {"AT ^ SO", "AC97",
    // "53,1\r", "OK\r"} reaches the program as four separate arrivals rather than one read.
    for (const QByteArray& piece : pieces) {
        line.write(piece);
        QTest::qWait(150);
    }
    // The waits let it end on its own already.
    if (process.state() != QProcess::NotRunning && !process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    // A crash maps to -1, which none of the expected statuses 0 to 9 can equal. The elapsed time
    // counts from before the process started.
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardOutput(), QString::fromUtf8(process.readAllStandardError()),
            clock.elapsed()};
}

QStringList linesOf(const QByteArray& out) {
    // SkipEmptyParts drops the empty piece after the final newline, so "a\nb\n" gives two lines.
    // Lines that end in tabs keep those tabs.
    return QString::fromUtf8(out).split(u'\n', Qt::SkipEmptyParts);
}

} // namespace

// krn-pp as a script runs it: a separate process on a real pseudo-terminal,
// judged by its exit status, its output and the bytes on the line.
class CliTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each row names the simulator flags, the krn-pp words and the expected status, output and
    // error text. The rows fall into three kinds: successes with status 0 and no error, refusals
    // after --nak with status 3, and time-outs after --silent with status 4. Two malformed
    // identities end with 7.
    void eachCommandAgainstTheHandset_data() {
        QTest::addColumn<QStringList>("simulator");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QByteArray>("out");
        QTest::addColumn<QString>("err");

        const QStringList normal;
        const QStringList refusing{QStringLiteral("--nak")};
        const QStringList silent{QStringLiteral("--silent")};
        // row splits the argument string on spaces. QTest::newRow needs a name that is unique
        // within this data function.
        auto row = [](const char* name, const QStringList& simulator, const QString& arguments,
                      int exitCode, const QByteArray& out, const QString& err) {
            QTest::newRow(name) << simulator << arguments.split(u' ') << exitCode << out << err;
        };
        // With no flags the simulator identifies as KRN11B000123, and identify prints the
        // identity, a space and the letter after "KRN11".
        row("identify", normal, QStringLiteral("identify"), 0, "KRN11B000123 B\n", {});
        // With --option D and --serial 4711 the printed identity becomes KRN11D004711: the serial
        // number is zero-padded to six digits and the option letter appears both inside the
        // identity and after it.
        row("identify option D",
            {QStringLiteral("--option"), QStringLiteral("D"), QStringLiteral("--serial"),
             QStringLiteral("4711")},
            QStringLiteral("identify"), 0, "KRN11D004711 D\n", {});
        row("rest", normal, QStringLiteral("service rest"), 0, "Ruhestellung KRN-11\n", {});
        row("areas on", normal, QStringLiteral("service areas on"), 0, "Test Bereiche\n", {});
        row("power on", normal, QStringLiteral("service power on"), 0,
            "DECT Stromversorgung eingeschaltet\n", {});
        row("power off", normal, QStringLiteral("service power off"), 0,
            "DECT Stromversorgung ausgeschaltet\n", {});
        // --calibration 159 makes the simulator report 159, which the calibrate command prints as
        // it is.
        row("calibrate", {QStringLiteral("--calibration"), QStringLiteral("159")},
            QStringLiteral("service calibrate"), 0, "159\n", {});
        // The PIN 4711 appears in the output as four asterisks. Each digit is masked, so the
        // output never carries it.
        row("register, PIN masked", normal, QStringLiteral("service register 4711"), 0,
            "AT ^ SOAC****,1\nOK\n", {});

        row("rest refused", refusing, QStringLiteral("service rest"), 3, {},
            QStringLiteral("Fehler Datenübertragung"));
        row("calibration refused", refusing, QStringLiteral("service calibrate"), 3, {},
            QStringLiteral("Fehler Kalibrierung"));
        row("registration refused", refusing, QStringLiteral("service register 12"), 3, {},
            QStringLiteral("Fehler Datenübertragung"));

        row("identify, no reply", silent, QStringLiteral("identify"), 4, {},
            QStringLiteral("Fehler: Time-Out"));
        row("power, no reply", silent, QStringLiteral("service power on"), 4, {},
            QStringLiteral("Fehler: Time-Out"));
        row("registration, no reply", silent, QStringLiteral("service register 12"), 4, {},
            QStringLiteral("Fehler: Time-Out"));
        row("calibration, no reply", silent, QStringLiteral("service calibrate"), 4, {},
            QStringLiteral("Fehler: Time-Out"));

        // An identity not starting with KRN is unreadable, status 7, and the message quotes the
        // whole identity as received.
        row("identity not KRN", {QStringLiteral("--bad-identity")}, QStringLiteral("identify"), 7,
            {}, QStringLiteral("Kennung „XYZ11B000123“ ungültig"));
        // The reply cut short after "KRN11B0" is one comma field where four are needed, and read
        // also ends with 7.
        row("identity too short", {QStringLiteral("--short-reply")}, QStringLiteral("read"), 7, {},
            QStringLiteral("unverständliche Antwort auf P?: 1 statt 4 Felder: KRN11B0"));
    }
    // QFETCH takes each value by column name. The handset is const and outlives runCli, so its
    // device stays open for the whole run.
    void eachCommandAgainstTheHandset() {
        QFETCH(QStringList, simulator);
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QByteArray, out);
        QFETCH(QString, err);
        const SimulatedHandset handset(simulator);
        QVERIFY(handset.isRunning());

        const Run run = runCli(onDevice(handset.devicePath(), arguments));

        QCOMPARE(run.exitCode, exitCode);
        QCOMPARE(run.out, out);
        // contains() with an empty expected error always passes, so the next check adds the rule
        // that a successful run writes nothing to standard error.
        QVERIFY2(run.err.contains(err), qPrintable(run.err));
        QVERIFY2(exitCode != 0 || run.err.isEmpty(), qPrintable(run.err));
    }

    // What `read` prints is a parameter file: written back, it gives the
    // handset the same set.
    void readPrintsAParameterFileThatWriteTakes() {
        // The write goes first, so the handset holds someEntries() before read asks for it.
        const QTemporaryDir dir;
        const SimulatedHandset handset;
        const QString saved =
            writeFile(dir, QStringLiteral("set.ini"), params::parameterFileText(someEntries()));
        QCOMPARE(runCli(onDevice(handset.devicePath(), {QStringLiteral("write"), saved})).exitCode,
                 0);

        const Run read = runCli(onDevice(handset.devicePath(), {QStringLiteral("read")}));

        QCOMPARE(read.exitCode, 0);
        // read's output opens with a comment line naming the handset's identity before the
        // parameter keys.
        QVERIFY(read.out.startsWith("; KRN11B000123\n"));
        const auto parsed = params::parseParameterFile(read.out);
        // parseParameterFile returns a variant that holds ParameterEntries only on success. If it
        // holds anything else, the printed output shows why.
        QVERIFY2(std::holds_alternative<params::ParameterEntries>(parsed), read.out.constData());
        params::ParameterEntries back = std::get<params::ParameterEntries>(parsed);
        params::ParameterEntries expected = someEntries();
        // The file written from someEntries() carries no identity, while read's output carries the
        // handset's. Setting snr the same on both sides means the comparison covers only the
        // parameters. Comparing encoded records checks every field as the line would carry it.
        back.snr = expected.snr = QStringLiteral("KRN11B000123");
        QCOMPARE(params::encodeRecord(back), params::encodeRecord(expected));
    }

    // Both rows expect exactly one P?, because the slot passes --no-verify and so nothing is read
    // back. With --identity, the record carries the given identity and the program reports
    // "Seriennummer gesendet" instead of "Parameter gesendet".
    void writeSendsTheRecordWithTheIdentity_data() {
        QTest::addColumn<QStringList>("extra");
        QTest::addColumn<int>("identityRequests");
        QTest::addColumn<QString>("identity");
        QTest::addColumn<QByteArray>("out");
        QTest::newRow("the handset's own") << QStringList() << 1 << QStringLiteral("KRN11M000777")
                                           << QByteArray("Parameter gesendet\n");
        // Read first, so that the handset's row names it as it was.
        QTest::newRow("given") << QStringList{QStringLiteral("--identity"),
                                              QStringLiteral("KRN11D000042")}
                               << 1 << QStringLiteral("KRN11D000042")
                               << QByteArray("Seriennummer gesendet\n");
    }
    void writeSendsTheRecordWithTheIdentity() {
        QFETCH(QStringList, extra);
        QFETCH(int, identityRequests);
        QFETCH(QString, identity);
        QFETCH(QByteArray, out);
        // The directory must outlive runCli, since the program reads the file by path during the
        // run.
        const QTemporaryDir dir;
        AnsweringTerminal terminal;
        QVERIFY(terminal.isValid());
        // Without an identity reply the write could not learn the handset's identity, which the
        // first row expects in the record.
        terminal.setIdentityReply(kIdentityReply);
        params::ParameterEntries entries = someEntries();
        const QString file =
            writeFile(dir, QStringLiteral("set.ini"), params::parameterFileText(entries));

        const Run run = runCli(onDevice(
            terminal.devicePath(),
            QStringList{QStringLiteral("write"), file, QStringLiteral("--no-verify")} + extra));

        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out, out);
        QCOMPARE(terminal.identityRequests(), identityRequests);
        entries.snr = identity;
        // frames() holds only the record, while the P? request is counted separately by
        // identityRequests(). Exactly one frame therefore shows that nothing else was sent.
        QCOMPARE(terminal.frames(), QList<QByteArray>{params::encodeRecord(entries)});
    }

    // Each service command puts a single STX…ETX frame on the line. "\x02" and "B0\x03" stay
    // separate literals because B is a hex digit and \x02B0 would otherwise be read as one escape.
    void serviceFramesOnTheLine_data() {
        QTest::addColumn<QString>("arguments");
        QTest::addColumn<QByteArray>("frame");
        QTest::newRow("rest") << QStringLiteral("service rest") << QByteArray("\x02S\x03");
        // The handset takes B0 as the test switched on.
        QTest::newRow("areas on") << QStringLiteral("service areas on")
                                  << QByteArray("\x02"
                                                "B0\x03");
        QTest::newRow("areas off") << QStringLiteral("service areas off")
                                   << QByteArray("\x02"
                                                 "B1\x03");
        // V is not a hex digit, so "\x02V1\x03" can stay one literal.
        QTest::newRow("power on") << QStringLiteral("service power on") << QByteArray("\x02V1\x03");
        QTest::newRow("power off")
            << QStringLiteral("service power off") << QByteArray("\x02V0\x03");
    }
    void serviceFramesOnTheLine() {
        QFETCH(QString, arguments);
        QFETCH(QByteArray, frame);
        AnsweringTerminal terminal;
        QVERIFY(terminal.isValid());
        // Every frame gets an acknowledgement, so each command ends with 0 after its one frame.
        terminal.acknowledgeEveryFrame();

        QCOMPARE(runCli(onDevice(terminal.devicePath(), arguments.split(u' '))).exitCode, 0);
        QCOMPARE(terminal.frames(), QList<QByteArray>{frame});
    }

    void listSendsTheFileAsOneRecord() {
        const QTemporaryDir dir;
        AnsweringTerminal terminal;
        QVERIFY(terminal.isValid());
        terminal.acknowledgeEveryFrame();
        // The file mixes CRLF and bare LF line endings and holds a byte outside ASCII. The
        // expected stations show both endings stripped and that byte passed on unchanged.
        const QString file = writeFile(dir, QStringLiteral("basis.txt"),
                                       "0012345678AB\r\n00AABBCCDD01\n\xe4-station\r\n");

        // The two option spellings, "--colour 4" and "--time=7", are both taken. The record
        // carries the time as "07", padded to two digits.
        const Run run = runCli(onDevice(terminal.devicePath(),
                                        {QStringLiteral("list"), file, QStringLiteral("--colour"),
                                         QStringLiteral("4"), QStringLiteral("--time=7")}));

        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out, QByteArray("Liste gesendet\n"));
        const QByteArray expected =
            stations::listRecord(QStringLiteral("4"), QStringLiteral("07"),
                                 {"0012345678AB", "00AABBCCDD01", "\xe4-station"});
        // However many stations the file holds, the whole list goes out as a single frame.
        QCOMPARE(terminal.frames(), QList<QByteArray>{expected});
    }

    // Refused before anything reaches the line.
    void badInputIsRefused_data() {
        // Status 2 marks a wrong call and 6 an input file that is missing or refused. The err
        // column is only a fragment of the expected message, matched with contains. FILE and
        // MISSING are swapped for paths by the slot.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("fileContent");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("err");
        auto args = [](const char* text) { return QString::fromUtf8(text).split(u' '); };
        const QByteArray none;
        QTest::newRow("no command") << QStringList() << none << 2 << QStringLiteral("Kein Befehl");
        QTest::newRow("unknown command")
            << args("flash") << none << 2 << QStringLiteral("Unbekannter Befehl: flash");
        // An unknown option is named even though identify after it would be valid.
        QTest::newRow("unknown option") << args("--baud 9600 identify") << none << 2
                                        << QStringLiteral("Unbekannte Option: --baud");
        // onDevice already names a device, so adding --port makes the two choices collide.
        QTest::newRow("port and device")
            << args("--port 2 identify") << none << 2 << QStringLiteral("schließen einander aus");
        QTest::newRow("write without file")
            << args("write") << none << 2 << QStringLiteral("write braucht eine Datei");
        // KRN11X000001 is refused as an identity; the expected message names it in full.
        QTest::newRow("identity of another form")
            << args("write FILE --identity KRN11X000001") << none << 2
            << QStringLiteral("Ungültige Kennung: KRN11X000001");
        // 5 is refused as a colour and 21 as a time, before the list file is read.
        QTest::newRow("colour 5") << args("list FILE --colour 5") << none << 2
                                  << QStringLiteral("Ungültige Farbe: 5");
        QTest::newRow("time 21") << args("list FILE --time 21") << none << 2
                                 << QStringLiteral("Ungültige Zeit: 21");
        // --colour is refused with identify because it belongs to list only.
        QTest::newRow("colour for another command")
            << args("identify --colour 2") << none << 2 << QStringLiteral("nur für list");
        QTest::newRow("areas without on or off")
            << args("service areas") << none << 2 << QStringLiteral("on oder off");
        // Nine digits are refused as a PIN before anything is sent.
        QTest::newRow("PIN too long")
            << args("service register 123456789") << none << 2 << QStringLiteral("Ungültige PIN");
        QTest::newRow("extra argument")
            << args("service rest now") << none << 2 << QStringLiteral("Zu viele Argumente: now");

        QTest::newRow("parameter file missing")
            << args("write MISSING") << none << 6 << QStringLiteral("nicht gefunden");
        // The replace works only because parameterFileText writes "tsna=07" literally. If that
        // formatting changed, the row would send a valid file and fail for the wrong reason.
        QByteArray refused = params::parameterFileText(someEntries());
        refused.replace("tsna=07", "tsna=sieben");
        QTest::newRow("parameter file with a bad value")
            << args("write FILE") << refused << 6 << QStringLiteral("tsna");
        QByteArray otherFormat = params::parameterFileText(someEntries());
        // Changing the Format line's number makes an otherwise valid file of another format, which
        // the program must refuse with a message naming Format.
        otherFormat.replace("Format=1", "Format=2");
        QTest::newRow("parameter file of another format")
            << args("write FILE") << otherFormat << 6 << QStringLiteral("Format");
        QTest::newRow("list file missing")
            << args("list MISSING") << none << 6 << QStringLiteral("Datei nicht gefunden: ");
    }
    // The identity reply is set so that an early P? would be answered and counted. The checks
    // below then prove the program asked nothing.
    void badInputIsRefused() {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, fileContent);
        QFETCH(int, exitCode);
        QFETCH(QString, err);
        const QTemporaryDir dir;
        AnsweringTerminal terminal;
        QVERIFY(terminal.isValid());
        terminal.setIdentityReply(kIdentityReply);
        // input.ini is written even for rows with no content; rows without FILE simply never refer
        // to it.
        const QString file = writeFile(dir, QStringLiteral("input.ini"), fileContent);
        arguments.replaceInStrings(QStringLiteral("FILE"), file);
        // MISSING points into the temporary directory at a file that is never created.
        arguments.replaceInStrings(QStringLiteral("MISSING"), dir.filePath(QStringLiteral("none")));

        const Run run = runCli(onDevice(terminal.devicePath(), arguments));

        QCOMPARE(run.exitCode, exitCode);
        QVERIFY2(run.err.contains(err), qPrintable(run.err));
        QVERIFY(run.out.isEmpty());
        // qWait processes events for 50 ms, so bytes still travelling to the terminal can be
        // counted before the counts are read.
        QTest::qWait(50);
        QCOMPARE(terminal.identityRequests(), 0);
        QVERIFY(terminal.frames().isEmpty());
    }

    // Two handsets with one identity would be two handsets the line cannot
    // tell apart: the call is refused before either is asked anything.
    void oneIdentityGoesToOneHandsetOnly() {
        // --no-record is passed so nothing is written to a production record. The same identity
        // reply on both lines would make either look valid, yet the test expects neither to be
        // asked.
        const QTemporaryDir dir;
        AnsweringTerminal first;
        AnsweringTerminal second;
        QVERIFY(first.isValid() && second.isValid());
        first.setIdentityReply(kIdentityReply);
        second.setIdentityReply(kIdentityReply);
        const QStringList arguments{QStringLiteral("--device"),
                                    first.devicePath(),
                                    QStringLiteral("--device"),
                                    second.devicePath(),
                                    QStringLiteral("--no-record"),
                                    QStringLiteral("write"),
                                    withInputFiles(QStringLiteral("SET"), dir).first(),
                                    QStringLiteral("--identity"),
                                    QStringLiteral("KRN11B000042")};

        const Run run = runCli(arguments);

        QCOMPARE(run.exitCode, 2);
        QVERIFY2(run.err.contains(QStringLiteral("Eine Kennung gehört zu einem Gerät")),
                 qPrintable(run.err));
        QVERIFY(run.out.isEmpty());
        QTest::qWait(50);
        for (const AnsweringTerminal* terminal : {&first, &second}) {
            QCOMPARE(terminal->identityRequests(), 0);
            QVERIFY(terminal->frames().isEmpty());
        }
    }

    // --device names port 1 in the message. For --port 3 the path comes from KRN_PP_COM3, which
    // the slot points at a device that does not exist.
    void portErrors_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("err");
        QTest::newRow("device missing")
            << QStringList{QStringLiteral("--device"), QStringLiteral("/dev/krn-pp-none"),
                           QStringLiteral("identify")}
            << QStringLiteral("Gerät /dev/krn-pp-none (Port 1) nicht gefunden");
        QTest::newRow("numbered port missing")
            << QStringList{QStringLiteral("--port"), QStringLiteral("3"), QStringLiteral("service"),
                           QStringLiteral("rest")}
            << QStringLiteral("Gerät /dev/krn-pp-none-3 (Port 3) nicht gefunden");
    }
    void portErrors() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, err);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Set only for the numbered-port row's sake; the --device row ignores it.
        environment.insert(QStringLiteral("KRN_PP_COM3"), QStringLiteral("/dev/krn-pp-none-3"));

        const Run run = runCli(arguments, environment);

        QCOMPARE(run.exitCode, 5);
        QVERIFY2(run.err.contains(err), qPrintable(run.err));
        // Both rows also expect the error number 8010 alongside status 5.
        QVERIFY(run.err.contains(QStringLiteral("Fehlernummer:8010")));
        QVERIFY(run.out.isEmpty());
    }

    // A handset held by another program is a port error, not a wait.
    void aDeviceInUseIsAPortError() {
        const SimulatedHandset handset;
        QVERIFY(handset.isRunning());
        // Opening the handset's device first holds it for the length of the test, so krn-pp finds
        // it in use and must fail with 5 at once instead of waiting.
        QSerialPort holder(handset.devicePath());
        QVERIFY(holder.open(QIODevice::ReadWrite));

        const Run run = runCli(onDevice(handset.devicePath(), {QStringLiteral("identify")}));

        QCOMPARE(run.exitCode, 5);
        QVERIFY2(run.err.contains(QStringLiteral("nicht verfügbar")), qPrintable(run.err));
    }

    void aPortNumberOutsideTheWindowsChoiceIsAWrongCall() {
        // The --port=17 form is checked as a number and refused with 2 before any device lookup;
        // the message gives the range 1 to 16.
        const Run run = runCli({QStringLiteral("--port=17"), QStringLiteral("identify")});
        QCOMPARE(run.exitCode, 2);
        QVERIFY2(run.err.contains(QStringLiteral("Ungültige Portnummer: 17 (1 bis 16;")),
                 qPrintable(run.err));
    }

    // Whatever the handset answers, the run ends within its reply timer and
    // a second: a framed reply that says neither yes nor no is unreadable.
    void oddRepliesEndTheRunWithinItsTimer_data() {
        // Each row pairs a command with the reply every frame gets and with that command's reply
        // timer in milliseconds. The slot allows the timer plus 1000 ms, so "rest, ERR" must end
        // within 4000 ms. "\x02" and "ERR\x03" are split because E is a hex digit.
        QTest::addColumn<QString>("arguments");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("timerMilliseconds");
        const QByteArray err("\x02"
                             "ERR\x03");
        QTest::newRow("rest, ERR") << QStringLiteral("service rest") << err << 3000;
        QTest::newRow("power, ERR") << QStringLiteral("service power on") << err << 3000;
        QTest::newRow("list, ERR") << QStringLiteral("list LIST") << err << 2000;
        QTest::newRow("write, ERR") << QStringLiteral("write SET") << err << 4000;
        QTest::newRow("write with identity, ERR")
            << QStringLiteral("write SET --identity KRN11D000042") << err << 2000;
        QTest::newRow("calibrate, ERR") << QStringLiteral("service calibrate") << err << 2000;
        QTest::newRow("noise in front of ACK")
            << QStringLiteral("service rest") << QByteArray("xyz\x02\x06\x03") << 3000;
        // The explicit size 4 is needed because the embedded \x00 would end a C string after one
        // byte.
        QTest::newRow("noise inside the acknowledgement")
            << QStringLiteral("service rest") << QByteArray("\x02\x00\x06\x03", 4) << 3000;
        QTest::newRow("empty frame")
            << QStringLiteral("service rest") << QByteArray("\x02\x03") << 3000;
        // The literal is split because 1 is a hex digit, so \x061 would become one escape.
        QTest::newRow("ACK with a tail") << QStringLiteral("service rest")
                                         << QByteArray("\x02\x06"
                                                       "1\x03")
                                         << 3000;
        // 1 << 20 is 1,048,576 bytes of 'A' between STX and ETX, a reply far longer than any the
        // program expects.
        QTest::newRow("a frame of 1 MB")
            << QStringLiteral("service rest")
            << QByteArray("\x02") + QByteArray(1 << 20, 'A') + '\x03' << 3000;
    }
    void oddRepliesEndTheRunWithinItsTimer() {
        QFETCH(QString, arguments);
        QFETCH(QByteArray, reply);
        QFETCH(int, timerMilliseconds);
        const QTemporaryDir dir;
        AnsweringTerminal terminal;
        QVERIFY(terminal.isValid());
        terminal.setIdentityReply(kIdentityReply);
        terminal.answerEveryFrameWith(reply);
        // LIST and SET in the row become file paths. Rows without them pass through unchanged.
        const QStringList words = withInputFiles(arguments, dir);

        const Run run = runCli(onDevice(terminal.devicePath(), words));

        QCOMPARE(run.exitCode, 7);
        // The failure message prints the measured milliseconds, so a slow run shows by how much it
        // overran.
        QVERIFY2(run.milliseconds < timerMilliseconds + 1000,
                 qPrintable(QString::number(run.milliseconds)));
        QVERIFY2(run.err.contains(QStringLiteral("krn-pp: ")) &&
                     run.err.contains(QStringLiteral("unverständliche Antwort")),
                 qPrintable(run.err));
        QVERIFY(run.out.isEmpty());
    }

    // What krn-pp prints or sends on from a reply to "P?" must be what the
    // handset holds: a reply that cannot be trusted whole ends with 7.
    void untrustworthyIdentityRepliesEndWithStatus7_data() {
        // reply() wraps a head and a tail in STX…ETX with a comma between them. fixed is the
        // 18-byte last field of the good reply, and the field-count rows are measured against that
        // length.
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("err");
        const QByteArray fixed("00050501\x8f\x80"
                               "05015015");
        const auto reply = [&](const QByteArray& head, const QByteArray& tail) {
            return QByteArray("\x02") + head + ',' + tail + '\x03';
        };
        const QByteArray identity("KRN11M000777");
        // Split because e is a hex digit and \xfbe would be read as one escape.
        QTest::newRow("noise inside the identity") << reply("KRN11B00c\xfb"
                                                            "e%6",
                                                            "0,0," + fixed)
                                                   << QStringLiteral("Kennung");
        QTest::newRow("one-digit serial number")
            << reply("KRN11B1", "0,0," + fixed) << QStringLiteral("Kennung");
        // The identity stays valid here, so only the named field can be the cause.
        QTest::newRow("letters in anr1")
            << reply(identity, "03012a4,0," + fixed) << QStringLiteral("anr1");
        QTest::newRow("control character in anr2")
            << reply(identity, "0,0\x01," + fixed) << QStringLiteral("anr2");
        // A 1 MB anr1 must end with 7 and an error naming the field; the slot prints at most 400
        // characters of the error.
        QTest::newRow("anr1 of 1 MB")
            << reply(identity, QByteArray(1 << 20, '5') + ",0," + fixed) << QStringLiteral("anr1");
        QTest::newRow("letter in abt2") << reply(identity, "0,0,000A0501\x8f\x80"
                                                           "05015015")
                                        << QStringLiteral("abt2");
        QTest::newRow("letter in truhe") << reply(identity, "0,0,00050501\x8f\x80"
                                                            "0501501x")
                                         << QStringLiteral("truhe");
        // With five comma fields, everything after the third comma is taken as the last field:
        // "9," plus 18 bytes gives the 20 the message reports.
        QTest::newRow("one field too many")
            << reply(identity, "0,0,9," + fixed) << QStringLiteral("20 statt 18");
        // chopped(1) drops the last byte, so 17 are left of 18. Adding "5" gives 19, and prefixing
        // "00" gives 20.
        QTest::newRow("tail of 17")
            << reply(identity, "0,0," + fixed.chopped(1)) << QStringLiteral("17 statt 18");
        QTest::newRow("tail of 19")
            << reply(identity, "0,0," + fixed + "5") << QStringLiteral("19 statt 18");
        QTest::newRow("tail of 20")
            << reply(identity, "0,0,00" + fixed) << QStringLiteral("20 statt 18");
        // Replacing the leading STX with 'x' leaves an ETX with no STX before it, which is
        // reported as no frame.
        QTest::newRow("no ETX-framed STX")
            << QByteArray("x") + reply(identity, "0,0," + fixed).mid(1)
            << QStringLiteral("kein Rahmen");
    }
    void untrustworthyIdentityRepliesEndWithStatus7() {
        QFETCH(QByteArray, reply);
        QFETCH(QString, err);
        // Each command gets a fresh terminal, so a request from the first run cannot be answered
        // by leftover state in the second. Both must end with 7 and print nothing.
        for (const char* command : {"identify", "read"}) {
            AnsweringTerminal terminal;
            QVERIFY(terminal.isValid());
            terminal.setIdentityReply(reply);

            const Run run = runCli(onDevice(terminal.devicePath(), {QString::fromLatin1(command)}));

            QVERIFY2(run.exitCode == 7, command);
            QVERIFY2(run.out.isEmpty(), run.out.left(200).constData());
            QVERIFY2(run.err.contains(QStringLiteral("krn-pp: unverständliche Antwort auf P?: ")) &&
                         run.err.contains(err),
                     qPrintable(run.err.left(400)));
        }
    }

    // Each reply must end with 7 and a calibration message; standard output must stay empty.
    void calibrationRepliesThatCannotBeTrusted_data() {
        QTest::addColumn<QByteArray>("reply");
        QTest::newRow("xyz") << QByteArray("xyz\x03");
        QTest::newRow("1 MB of 9") << QByteArray(1 << 20, '9') + '\x03';
        // The explicit size 7 counts \x00, \xff, STX, ACK, '3', '<' and ETX. Without it the
        // leading NUL would make the array empty. The literal is split because 3 is a hex digit.
        QTest::newRow("noise in front of the value") << QByteArray("\x00\xff\x02\x06"
                                                                   "3<\x03",
                                                                   7);
        // Split because A is a hex digit. The row expects AF to be refused as a calibration value.
        QTest::newRow("letters for nibbles") << QByteArray("\x02\x06"
                                                           "AF\x03");
        QTest::newRow("acknowledged without a value") << QByteArray("\x02\x06\x03");
    }
    void calibrationRepliesThatCannotBeTrusted() {
        QFETCH(QByteArray, reply);
        AnsweringTerminal terminal;
        QVERIFY(terminal.isValid());
        terminal.answerEveryFrameWith(reply);

        const Run run = runCli(onDevice(terminal.devicePath(),
                                        {QStringLiteral("service"), QStringLiteral("calibrate")}));

        QCOMPARE(run.exitCode, 7);
        QVERIFY(run.out.isEmpty());
        QVERIFY2(run.err.contains(
                     QStringLiteral("krn-pp: Fehler Kalibrierung: unverständliche Antwort")),
                 qPrintable(run.err.left(300)));
    }

    // A script must not take a result for written when it was not.
    void aResultThatCannotBeWrittenEndsWithStatus8_data() {
        // "full" points standard output at /dev/full, where every write fails with no space left.
        // "closed" starts the program with no standard output at all. Either way the result is
        // lost and the status must be 8.
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("output");
        QTest::newRow("read to a full disk") << QStringLiteral("read") << QStringLiteral("full");
        QTest::newRow("identify to a full disk")
            << QStringLiteral("identify") << QStringLiteral("full");
        QTest::newRow("identify, output closed")
            << QStringLiteral("identify") << QStringLiteral("closed");
        QTest::newRow("read, output closed") << QStringLiteral("read") << QStringLiteral("closed");
    }
    void aResultThatCannotBeWrittenEndsWithStatus8() {
        QFETCH(QString, command);
        QFETCH(QString, output);
        const SimulatedHandset handset;
        QVERIFY(handset.isRunning());
        const QStringList arguments = onDevice(handset.devicePath(), {command});

        Run run;
        if (output == QLatin1String("full")) {
            // The last runCli argument adjusts the QProcess before it starts. The empty third
            // argument leaves standard input as runCli sets it.
            run = runCli(arguments, QProcessEnvironment::systemEnvironment(), {},
                         [](QProcess& process) {
                             process.setStandardOutputFile(QStringLiteral("/dev/full"));
                         });
        } else {
            // QProcess always gives the child an output; a shell closes it.
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            // The path goes in through the environment, so the script text stays fixed and needs
            // no quoting.
            environment.insert(QStringLiteral("KRN_PP"), QStringLiteral(KRN_PP_CLI_PATH));
            // "sh" fills $0, so "$@" expands to krn-pp's own arguments. exec replaces the shell
            // after ">&-" has closed descriptor 1, so krn-pp starts with no standard output.
            run = runShell(QStringList{QStringLiteral("-c"),
                                       QStringLiteral("exec \"$KRN_PP\" \"$@\" >&-"),
                                       QStringLiteral("sh")} +
                               arguments,
                           environment);
        }

        QCOMPARE(run.exitCode, 8);
        QVERIFY2(run.err.contains(QStringLiteral("krn-pp: Ergebnis nicht geschrieben: ")),
                 qPrintable(run.err));
    }

    // A missing file is named even when the port would fail too.
    void theInputFileIsCheckedBeforeThePort() {
        const QTemporaryDir dir;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Port 16 is given a device that does not exist, so a port check run first would fail with
        // 5 and error number 8010. The expected 6 and the missing 8010 show the file is checked
        // first.
        environment.insert(QStringLiteral("KRN_PP_COM16"), QStringLiteral("/dev/krn-pp-none-16"));
        const QString missing = dir.filePath(QStringLiteral("fehlt.ini"));

        const Run run = runCli(
            {QStringLiteral("--port"), QStringLiteral("16"), QStringLiteral("write"), missing},
            environment);

        QCOMPARE(run.exitCode, 6);
        QVERIFY2(run.err.contains(missing), qPrintable(run.err));
        QVERIFY2(!run.err.contains(QStringLiteral("8010")), qPrintable(run.err));
    }

    // With -v, each frame sent and each reply received goes to standard error with control bytes
    // shown by name, such as <STX> and <ETX>. Each row lists entries that must appear in that
    // order. For write, the record follows the identity reply and begins with the handset's
    // identity and anr1.
    void verboseShowsEveryFrameAndReply_data() {
        QTest::addColumn<QString>("arguments");
        QTest::addColumn<QStringList>("traffic");
        const QString request = QStringLiteral("krn-pp: gesendet: <STX>P?<ETX>");
        const QString identity = QStringLiteral("krn-pp: empfangen: <STX>KRN11M000777,0301234,0,");
        const QString acknowledged = QStringLiteral("krn-pp: empfangen: <STX><ACK><ETX>");
        QTest::newRow("identify") << QStringLiteral("identify") << QStringList{request, identity};
        QTest::newRow("read") << QStringLiteral("read") << QStringList{request, identity};
        QTest::newRow("write")
            << QStringLiteral("write SET --no-verify")
            << QStringList{request, identity,
                           QStringLiteral("krn-pp: gesendet: <STX>P:KRN11M000777,0301234567,"),
                           acknowledged};
        QTest::newRow("list") << QStringLiteral("list LIST")
                              << QStringList{QStringLiteral("krn-pp: gesendet: <STX>L:101:AB<ETX>"),
                                             acknowledged};
    }
    void verboseShowsEveryFrameAndReply() {
        QFETCH(QString, arguments);
        QFETCH(QStringList, traffic);
        const QTemporaryDir dir;
        AnsweringTerminal terminal;
        QVERIFY(terminal.isValid());
        terminal.setIdentityReply(kIdentityReply);
        terminal.acknowledgeEveryFrame();
        const QStringList words = withInputFiles(arguments, dir);

        const Run run =
            runCli(onDevice(terminal.devicePath(), QStringList{QStringLiteral("-v")} + words));

        QCOMPARE(run.exitCode, 0);
        // Each search starts where the previous match began, so an entry found earlier in the
        // error text than its predecessor fails the check.
        qsizetype from = 0;
        for (const QString& line : traffic) {
            from = run.err.indexOf(line, from);
            QVERIFY2(from >= 0, qPrintable(line + QStringLiteral(" not in order in:\n") + run.err));
        }
    }

    // The PIN never stands among the arguments, where every user of the
    // machine can read it, nor in anything krn-pp shows.
    void theRegistrationPinComesFromStandardInput() {
        // A bare pseudo-terminal is used so the test reads the exact bytes sent and writes the
        // echo itself. "-" as the PIN makes the program take it from standard input.
        PseudoTerminal line;
        QVERIFY(line.isValid());
        QProcess process;
        process.start(
            QStringLiteral(KRN_PP_CLI_PATH),
            onDevice(line.devicePath(), {QStringLiteral("-v"), QStringLiteral("service"),
                                         QStringLiteral("register"), QStringLiteral("-")}));
        process.write("4711\n");
        process.closeWriteChannel();

        // 16 bytes is the whole command: "AT ^ SOAC" is 9, "4711" is 4, ",1" is 2 and "\r" is 1.
        // The wait for them is capped at 5 s.
        const QByteArray command = line.read(16, 5s);
        QCOMPARE(command, QByteArray("AT ^ SOAC4711,1\r"));
        // The echo repeats the command before OK, so the program has an echo containing the PIN
        // that it must mask before showing it.
        line.write("AT ^ SOAC4711,1\rOK\r");
        QVERIFY(process.waitForFinished(5000));

        QCOMPARE(process.exitCode(), 0);
        QCOMPARE(process.readAllStandardOutput(), QByteArray("AT ^ SOAC****,1\nOK\n"));
        const QByteArray err = process.readAllStandardError();
        // The verbose trace shows the masked command with its CR named, and the PIN appears
        // nowhere in standard error.
        QVERIFY2(err.contains("gesendet: AT ^ SOAC****,1<CR>"), err.constData());
        QVERIFY2(!err.contains("4711"), err.constData());
    }

    void aPinFromStandardInputIsChecked_data() {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QString>("err");
        // An empty standard input is refused as "no PIN" rather than sent as an empty one.
        QTest::newRow("none") << QByteArray()
                              << QStringLiteral("Keine PIN auf der Standardeingabe");
        QTest::newRow("too long") << QByteArray("123456789\n") << QStringLiteral("Ungültige PIN");
        // Split because 4 is a hex digit and \x034 would otherwise be one escape. The ETX makes
        // the PIN refused.
        QTest::newRow("control character") << QByteArray("12\x03"
                                                         "4\n")
                                           << QStringLiteral("Ungültige PIN");
    }
    void aPinFromStandardInputIsChecked() {
        QFETCH(QByteArray, input);
        QFETCH(QString, err);
        AnsweringTerminal terminal;
        QVERIFY(terminal.isValid());

        const Run run = runCli(
            onDevice(terminal.devicePath(),
                     {QStringLiteral("service"), QStringLiteral("register"), QStringLiteral("-")}),
            QProcessEnvironment::systemEnvironment(), input);

        // All three rows end with 2 before any frame reaches the line.
        QCOMPARE(run.exitCode, 2);
        QVERIFY2(run.err.contains(err), qPrintable(run.err));
        QTest::qWait(50);
        QVERIFY(terminal.frames().isEmpty());
    }

    // However the radio module echoes the registration, nothing krn-pp shows
    // (output, messages, the traffic with --verbose) carries the PIN.
    void thePinShowsNowhereWhateverTheEcho_data() {
        // Each echo list is written piece by piece by runWithAnswer. said is text expected
        // somewhere in output or error. An echo ending only in LF is never taken as complete, so
        // it ends with 4 and the partial text shown masked. "cut short" shows that even two digits
        // that did arrive, 97, become "**".
        QTest::addColumn<QList<QByteArray>>("echo");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("said");
        const auto row = [](const char* name, const QList<QByteArray>& echo, int exitCode,
                            const char* said) {
            QTest::newRow(name) << echo << exitCode << QString::fromUtf8(said);
        };
        row("as it should be", {"AT ^ SOAC9753,1\rOK\r"}, 0, "AT ^ SOAC****,1");
        row("line feeds only", {"AT ^ SOAC9753,1\nOK\n"}, 4, "gekommen: AT ^ SOAC****,1<LF>OK<LF>");
        row("the CR late", {"AT ^ SOAC9753,1", "\rOK\r"}, 0, "AT ^ SOAC****,1");
        row("split across arrivals", {"AT ^ SO", "AC97", "53,1\r", "OK\r"}, 0,
            "empfangen: AT ^ SOAC****,1<CR>");
        // "AT^SOAC" without spaces is still masked, and ERROR ends the run with 3.
        row("spaced otherwise and refused", {"AT^SOAC9753,1\rERROR\r"}, 3,
            "vom Funkmodul abgelehnt (ERROR)");
        row("cut short", {"AT ^ SOAC97"}, 4, "gekommen: AT ^ SOAC**");
    }
    void thePinShowsNowhereWhateverTheEcho() {
        QFETCH(QList<QByteArray>, echo);
        QFETCH(int, exitCode);
        QFETCH(QString, said);

        // --no-record keeps these runs out of the production record. The PIN 9753 is given on the
        // command line so that only the echo can carry it back.
        const Run run = runWithAnswer({QStringLiteral("-v"), QStringLiteral("--no-record"),
                                       QStringLiteral("service"), QStringLiteral("register"),
                                       QStringLiteral("9753")},
                                      echo);

        const QString shown = QString::fromUtf8(run.out) + run.err;
        QCOMPARE(run.exitCode, exitCode);
        QVERIFY2(shown.contains(said), qPrintable(shown));
        QVERIFY2(!shown.contains(QStringLiteral("9753")), qPrintable(shown));
        // The pattern also catches digits separated from SOAC by whitespace. It would flag any
        // unmasked digit right after the command, not just those of 9753.
        static const QRegularExpression digitAfterCommand(QStringLiteral("SOAC\\s*\\d"));
        QVERIFY2(!shown.contains(digitAfterCommand), qPrintable(shown));
    }

    // An escape sequence from the handset would act on the terminal or log
    // that shows krn-pp's output: it is named, as the traffic box names it.
    void controlCharactersFromTheHandsetAreNamed_data() {
        // Each answer carries escape or other control bytes. The program must show them only as
        // names in angle brackets, such as <ESC>, <BEL>, <CSI> and <DEL>, while keeping its usual
        // statuses.
        QTest::addColumn<QString>("arguments");
        QTest::addColumn<QList<QByteArray>>("answer");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("said");
        QTest::newRow("a registration line")
            << QStringLiteral("service register 12")
            << QList<QByteArray>{"AT ^ SOAC12,1\r\x1b[2J\x1b[31mbereit\r", "OK\r"} << 0
            << QStringLiteral("<ESC>[2J<ESC>[31mbereit\n");
        QTest::newRow("a reply that ends a command")
            << QStringLiteral("service rest") << QList<QByteArray>{"\x1b]0;x\x07\x03"} << 7
            << QStringLiteral("unverständliche Antwort: <ESC>]0;x<BEL><ETX>");
        // \x9b is written alone because 2 is a hex digit; it is expected to be named <CSI>.
        QTest::newRow("DEL and an 8-bit CSI")
            << QStringLiteral("service rest")
            << QList<QByteArray>{"\x9b"
                                 "2J\x7f\x03"}
            << 7 << QStringLiteral("unverständliche Antwort: <CSI>2J<DEL><ETX>");
        QTest::newRow("what came before the timer")
            << QStringLiteral("service register 12") << QList<QByteArray>{"\x1b[5mAT"} << 4
            << QStringLiteral("gekommen: <ESC>[5mAT");
        QTest::newRow("the identity reply")
            << QStringLiteral("identify") << QList<QByteArray>{"\x02KRN11B\x1b[8m,1,2,3\x03"} << 7
            << QStringLiteral("<ESC>[8m");
    }
    void controlCharactersFromTheHandsetAreNamed() {
        QFETCH(QString, arguments);
        QFETCH(QList<QByteArray>, answer);
        QFETCH(int, exitCode);
        QFETCH(QString, said);

        const Run run =
            runWithAnswer(QStringList{QStringLiteral("-v"), QStringLiteral("--no-record")} +
                              arguments.split(u' '),
                          answer);

        QCOMPARE(run.exitCode, exitCode);
        const QString shown = QString::fromUtf8(run.out) + run.err;
        QVERIFY2(shown.contains(said), qPrintable(shown));
        // Any character below space other than newline, or from DEL 0x7f through 0x9f, counts as
        // raw. One such character in output or error fails the row.
        const bool raw = std::any_of(shown.cbegin(), shown.cend(), [](QChar c) {
            return (c < u' ' && c != u'\n') || (c >= QChar(0x7f) && c <= QChar(0x9f));
        });
        QVERIFY2(!raw, qPrintable(shown));
    }

    // "P?" refused is a refusal like any other, not a reply to distrust.
    void aRefusedIdentityRequestIsARefusal_data() {
        QTest::addColumn<QString>("arguments");
        QTest::newRow("identify") << QStringLiteral("identify");
        QTest::newRow("read") << QStringLiteral("read");
        QTest::newRow("write") << QStringLiteral("write SET");
        QTest::newRow("diff") << QStringLiteral("diff SET");
    }
    void aRefusedIdentityRequestIsARefusal() {
        QFETCH(QString, arguments);
        const QTemporaryDir dir;
        // --nak-identity makes the simulator refuse P?. Every command that asks for the identity
        // must then end with 3 and the NAK message instead of 7.
        const SimulatedHandset handset({QStringLiteral("--nak-identity")});
        QVERIFY(handset.isRunning());

        // For write and diff, SET becomes a parameter file, so only the refusal can stop them.
        const Run run = runCli(onDevice(handset.devicePath(), withInputFiles(arguments, dir)));

        QCOMPARE(run.exitCode, 3);
        QVERIFY2(
            run.err.contains(QStringLiteral("Fehler Datenübertragung: vom Gerät abgelehnt (NAK)")),
            qPrintable(run.err));
        QVERIFY(run.out.isEmpty());
    }

    // What came before the handset hung up is still its reply.
    void aHangUpRightAfterTheWholeReplyStillCounts() {
        AnsweringTerminal terminal;
        QVERIFY(terminal.isValid());
        terminal.setIdentityReply(kIdentityReply);
        // The hang-up comes 30 ms after the whole reply, and what arrived before it is still read
        // and printed with status 0.
        terminal.hangUpAfterIdentityReply(30ms);

        const Run run = runCli(onDevice(terminal.devicePath(), {QStringLiteral("identify")}));

        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out, QByteArray("KRN11M000777 M\n"));
    }

    void aHangUpDuringTheExchangeIsAPortError() {
        AnsweringTerminal terminal;
        QVERIFY(terminal.isValid());
        // Only the first 20 bytes are sent before the hang-up, so the reply is still incomplete
        // when the line drops.
        terminal.setIdentityReply(kIdentityReply.left(20));
        terminal.hangUpAfterIdentityReply(30ms);
        const QString device = terminal.devicePath();

        const Run run = runCli(onDevice(device, {QStringLiteral("identify")}));

        // The run must end with 5 within 2000 ms, and the message must name the device and port 1.
        QVERIFY2(run.exitCode == 5, qPrintable(run.err));
        QVERIFY2(run.milliseconds < 2000, qPrintable(QString::number(run.milliseconds)));
        QVERIFY2(run.err.contains(
                     QStringLiteral("Verbindung zu Gerät %1 (Port 1) unterbrochen").arg(device)),
                 qPrintable(run.err));
        QVERIFY(run.out.isEmpty());
    }

    // A handset may refuse a long record before it has all of it: the
    // refusal is the reply, not something to wait out.
    void aRefusalDuringALongListEndsTheRunAtOnce() {
        const QTemporaryDir dir;
        AnsweringTerminal terminal;
        QVERIFY(terminal.isValid());
        // The terminal answers with STX NAK ETX before the list has fully arrived. \x15 is the NAK
        // control code.
        terminal.answerEarly(1000, QByteArray("\x02\x15\x03"));
        QByteArray stations;
        // 20000 lines of 14 bytes give 280,000 bytes, enough that the refusal comes while the
        // program is still sending.
        for (int i = 0; i < 20000; ++i)
            stations += "0012345678AB\r\n";
        const QString file = writeFile(dir, QStringLiteral("Liste1.txt"), stations);

        const Run run = runCli(onDevice(terminal.devicePath(), {QStringLiteral("list"), file}));

        QCOMPARE(run.exitCode, 3);
        QVERIFY2(run.milliseconds < 2000, qPrintable(QString::number(run.milliseconds)));
        QVERIFY2(run.err.contains(
                     QStringLiteral("krn-pp: Fehler Datenübertragung: vom Gerät abgelehnt (NAK)")),
                 qPrintable(run.err));
        // Fewer bytes taken than the file holds shows the program stopped sending once it saw the
        // refusal.
        QVERIFY(terminal.bytesTaken() < stations.size());
    }

    // The line carries no checksum: write reads the handset back.
    void aWriteIsReadBackAndCompared() {
        const QTemporaryDir dir;
        // The simulator with option M stores what it is sent, so reading it back gives the same
        // values and the write ends with 0.
        const SimulatedHandset handset({QStringLiteral("--option"), QStringLiteral("M")});
        const QString file =
            writeFile(dir, QStringLiteral("set.ini"), params::parameterFileText(someEntries()));

        const Run written = runCli(
            onDevice(handset.devicePath(), {QStringLiteral("-v"), QStringLiteral("write"), file}));

        // -v is only there so the count of P? requests below can be taken from the error text.
        QCOMPARE(written.exitCode, 0);
        QCOMPARE(written.out, QByteArray("Parameter gesendet\n"));
        // P? before, the record, P? after.
        QCOMPARE(written.err.count(QStringLiteral("gesendet: <STX>P?<ETX>")), 2);
    }

    void aHandsetThatStoresOtherValuesThanItAcknowledgedEndsWith9() {
        const QTemporaryDir dir;
        AnsweringTerminal terminal;
        QVERIFY(terminal.isValid());
        // The terminal always gives the same identity reply, so the read-back after the write
        // returns values other than those sent. The expected status is 9 with one line per
        // differing key, giving the sent and read values.
        terminal.setIdentityReply(kIdentityReply);
        const QString file =
            writeFile(dir, QStringLiteral("set.ini"), params::parameterFileText(someEntries()));

        const Run run = runCli(onDevice(terminal.devicePath(), {QStringLiteral("write"), file}));

        QCOMPARE(run.exitCode, 9);
        QVERIFY(run.out.isEmpty());
        // Two P? requests: one before the record and one to read it back.
        QCOMPARE(terminal.identityRequests(), 2);
        for (const char* expected : {"Prüfung: anr1 gesendet „0301234567“, gelesen „0301234“",
                                     "Prüfung: abt2 gesendet „12“, gelesen „05“",
                                     "Prüfung: o_lage gesendet „Aus“, gelesen „Ein“"})
            QVERIFY2(run.err.contains(QString::fromUtf8(expected)), qPrintable(run.err));
        // The identity is not among the reported differences.
        QVERIFY2(!run.err.contains(QStringLiteral("Kennung")), qPrintable(run.err));
    }

    void noVerifyReadsNothingBack() {
        const QTemporaryDir dir;
        AnsweringTerminal terminal;
        QVERIFY(terminal.isValid());
        terminal.setIdentityReply(kIdentityReply);
        const QString file =
            writeFile(dir, QStringLiteral("set.ini"), params::parameterFileText(someEntries()));

        const Run run = runCli(onDevice(
            terminal.devicePath(), {QStringLiteral("write"), file, QStringLiteral("--no-verify")}));

        QCOMPARE(run.exitCode, 0);
        // One P? only, the one before the record; nothing is read back.
        QCOMPARE(terminal.identityRequests(), 1);
    }

    // diff asks with "P?" only, and says per key what differs.
    void diffComparesTheHandsetWithTheFile() {
        const QTemporaryDir dir;
        AnsweringTerminal terminal;
        QVERIFY(terminal.isValid());
        terminal.setIdentityReply(kIdentityReply);
        // These values equal what kIdentityReply reads back once padded the way a send would pad
        // them. The o_ flags are not set here, so their defaults must match the reply for the diff
        // to come out empty.
        params::ParameterEntries same;
        same.anr1 = QStringLiteral("0301234");
        same.anr2 = QStringLiteral("0");
        same.abt2 = QStringLiteral("5"); // corrected as a send would send it: 05
        same.abt3 = QStringLiteral("05");
        same.tsna = QStringLiteral("01");
        same.feld = QStringLiteral("05");
        same.tlage = QStringLiteral("015");
        same.truhe = QStringLiteral("015");
        const QString sameFile =
            writeFile(dir, QStringLiteral("same.ini"), params::parameterFileText(same));
        params::ParameterEntries other = same;
        // tsna 7 differs from the handset's 01, and ruhe false differs from the handset's Ein.
        // Those two keys must be the only ones in the diff.
        other.tsna = QStringLiteral("7");
        other.ruhe = false;
        const QString otherFile =
            writeFile(dir, QStringLiteral("other.ini"), params::parameterFileText(other));

        const Run equal =
            runCli(onDevice(terminal.devicePath(), {QStringLiteral("diff"), sameFile}));
        const Run differing =
            runCli(onDevice(terminal.devicePath(), {QStringLiteral("diff"), otherFile}));

        QCOMPARE(equal.exitCode, 0);
        QCOMPARE(equal.out, QByteArray());
        QCOMPARE(differing.exitCode, 1);
        // Each line gives the key, the file's value and then the handset's value, tab-separated; 7
        // appears padded to 07. Status 1 means a difference, not an error.
        QCOMPARE(differing.out, QByteArray("tsna\t07\t01\no_ruhe\tAus\tEin\n"));
        // One P? per diff run and no frames: diff never writes to the handset.
        QCOMPARE(terminal.identityRequests(), 2);
        QVERIFY(terminal.frames().isEmpty());
    }

    // All ports at once: a silent and a missing handset hold up and fail no
    // other; the status is the highest, each line names its port.
    void severalPortsAtOnce() {
        // Ports 1 and 3 answer with different serials, port 2 stays silent and port 4 names a
        // missing device. The status is the highest, 5, while each good port still prints its
        // identity.
        const SimulatedHandset first({QStringLiteral("--serial"), QStringLiteral("1")});
        const SimulatedHandset silent({QStringLiteral("--silent")});
        const SimulatedHandset third({QStringLiteral("--serial"), QStringLiteral("3")});
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("KRN_PP_COM1"), first.devicePath());
        environment.insert(QStringLiteral("KRN_PP_COM2"), silent.devicePath());
        environment.insert(QStringLiteral("KRN_PP_COM3"), third.devicePath());
        environment.insert(QStringLiteral("KRN_PP_COM4"), QStringLiteral("/dev/krn-pp-none-4"));

        const Run run =
            runCli({QStringLiteral("--port"), QStringLiteral("1-4"), QStringLiteral("identify")},
                   environment);

        QCOMPARE(run.exitCode, 5);
        // One reply timer for all, not one after the other.
        QVERIFY2(run.milliseconds < 3000, qPrintable(QString::number(run.milliseconds)));
        // Each successful port's line names the port number and its device in parentheses. The
        // summary line that ends the output counts the ports by status.
        const QString out = QString::fromUtf8(run.out);
        QVERIFY2(
            out.contains(QStringLiteral("Port 1 (%1): KRN11B000001 B\n").arg(first.devicePath())),
            qPrintable(out));
        QVERIFY2(
            out.contains(QStringLiteral("Port 3 (%1): KRN11B000003 B\n").arg(third.devicePath())),
            qPrintable(out));
        QVERIFY2(out.endsWith(QStringLiteral(
                     "Zusammen: 4 Ports; 2 mit Status 0 (erledigt), 1 mit Status 4 (keine "
                     "Antwort), 1 mit Status 5 (Schnittstellenfehler)\n")),
                 qPrintable(out));
        QVERIFY2(run.err.contains(
                     QStringLiteral("krn-pp: Port 2 (%1): keine Antwort").arg(silent.devicePath())),
                 qPrintable(run.err));
        QVERIFY2(run.err.contains(QStringLiteral("krn-pp: Port 4 (/dev/krn-pp-none-4): ")),
                 qPrintable(run.err));
    }

    // A handset pulled during the call ends its port only.
    void anUnpluggedHandsetFailsOnlyItsPort() {
        const QTemporaryDir dir;
        AnsweringTerminal pulled;
        // The pulled handset sends 10 bytes of the identity reply and hangs up 30 ms later, while
        // the other port completes its write.
        pulled.setIdentityReply(kIdentityReply.left(10));
        pulled.hangUpAfterIdentityReply(30ms);
        const SimulatedHandset staying;
        const QString file =
            writeFile(dir, QStringLiteral("set.ini"), params::parameterFileText(someEntries()));

        const Run run =
            runCli({QStringLiteral("--device"), pulled.devicePath(), QStringLiteral("--device"),
                    staying.devicePath(), QStringLiteral("write"), file});

        // The overall status is 5 from the pulled port, yet port 2 still reports its write and the
        // summary counts one port at 0 and one at 5.
        QCOMPARE(run.exitCode, 5);
        QVERIFY2(run.out.contains(QStringLiteral("Port 2 (%1): Parameter gesendet\n")
                                      .arg(staying.devicePath())
                                      .toUtf8()),
                 run.out.constData());
        QVERIFY2(run.out.contains("1 mit Status 0 (erledigt), 1 mit Status 5"),
                 run.out.constData());
    }

    // A line per number, tab-separated: number, device, maker, product,
    // serial number (pseudo-terminals tell none); with --probe the identity
    // that answers there, or why none does, all ports asked at once. Nothing
    // goes to the production record.
    void portsListsEveryNumber_data() {
        // Both rows check the same lines. With --probe each line gains a tab and the answer found
        // on that port.
        QTest::addColumn<bool>("probe");
        QTest::newRow("list") << false;
        QTest::newRow("probe") << true;
    }
    void portsListsEveryNumber() {
        QFETCH(bool, probe);
        const SimulatedHandset first({QStringLiteral("--serial"), QStringLiteral("1")});
        const SimulatedHandset optionD({QStringLiteral("--option"), QStringLiteral("D"),
                                        QStringLiteral("--serial"), QStringLiteral("2")});
        const SimulatedHandset silent({QStringLiteral("--silent")});
        // --bad-identity makes the simulator answer with an identity that is not KRN, which
        // appears in the probe column as an unreadable reply.
        const SimulatedHandset stranger({QStringLiteral("--bad-identity")});
        const QTemporaryDir data;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // XDG_DATA_HOME points at an empty temporary directory, and the final check that it is
        // still empty proves ports wrote nothing there.
        environment.insert(QStringLiteral("XDG_DATA_HOME"), data.path());
        environment.insert(portVariable(1), first.devicePath());
        environment.insert(portVariable(2), optionD.devicePath());
        environment.insert(portVariable(3), silent.devicePath());
        environment.insert(portVariable(4), stranger.devicePath());
        environment.insert(portVariable(5), QStringLiteral("/dev/krn-pp-none-5"));
        // Port 16 must have no device for its line to read "kein Gerät", so the host may have at
        // most 15 system devices.
        QVERIFY(portmap::systemDevices().size() < 16);

        const Run run =
            runCli(probe ? QStringList{QStringLiteral("ports"), QStringLiteral("--probe")}
                         : QStringList{QStringLiteral("ports")},
                   environment);

        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.err.isEmpty(), qPrintable(run.err));
        const QStringList lines = linesOf(run.out);
        // There is exactly one line per port number, 1 to 16, even for ports that have no device.
        QCOMPARE(lines.size(), 16);
        // With probe, port 16's empty answer still adds a tab, so its line reads "16\tkein
        // Gerät\t\t\t\t".
        const auto expected = [probe](const QString& fields, const QString& answer) {
            return probe ? fields + u'\t' + answer : fields;
        };
        QCOMPARE(lines.at(0), expected(QStringLiteral("1\t%1\t\t\t").arg(first.devicePath()),
                                       QStringLiteral("KRN11B000001 B")));
        QCOMPARE(lines.at(1), expected(QStringLiteral("2\t%1\t\t\t").arg(optionD.devicePath()),
                                       QStringLiteral("KRN11D000002 D")));
        // A silent handset is reported with the 0,5 s probe timer. Because all ports are probed at
        // once, the whole run stays under 2000 ms.
        QCOMPARE(lines.at(2), expected(QStringLiteral("3\t%1\t\t\t").arg(silent.devicePath()),
                                       QStringLiteral("keine Antwort innerhalb von 0,5 s")));
        QCOMPARE(lines.at(3),
                 expected(QStringLiteral("4\t%1\t\t\t").arg(stranger.devicePath()),
                          QStringLiteral("unverständliche Antwort auf P?: Kennung „XYZ11B000123“ "
                                         "ungültig (Form KRN11B000123)")));
        // A mapped path that does not exist is marked as not connected in the device column.
        QCOMPARE(lines.at(4),
                 expected(QStringLiteral("5\t/dev/krn-pp-none-5 (nicht angeschlossen)\t\t\t"),
                          QStringLiteral("Gerät /dev/krn-pp-none-5 (Port 5) nicht gefunden")));
        QCOMPARE(lines.at(15), expected(QStringLiteral("16\tkein Gerät\t\t\t"), QString()));
        // One reply timer for all, not one after the other.
        QVERIFY2(run.milliseconds < 2000, qPrintable(QString::number(run.milliseconds)));
        QVERIFY(QDir(data.path()).isEmpty());
    }

    // --port auto: the one port where a handset answers carries out the
    // command; none or several end with 5 and what each port answered.
    void portAutoFindsTheOneHandset_data() {
        // In the handsets column, entries starting with '-' are simulator flags and the rest are
        // serial numbers. The n-th entry becomes port n. DEVICEn in the expected error lines is
        // swapped for that simulator's device path.
        QTest::addColumn<QStringList>("handsets");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QStringList>("said");
        QTest::newRow("one among silent ones")
            << QStringList{QStringLiteral("--silent"), QStringLiteral("42"),
                           QStringLiteral("--silent")}
            << 0 << QStringLiteral("KRN11B000042 B\n")
            << QStringList{QStringLiteral("krn-pp: Gerät KRN11B000042 B an Port 2 (DEVICE2)\n")};
        QTest::newRow("none")
            << QStringList{QStringLiteral("--silent"), QStringLiteral("--silent")} << 5 << QString()
            << QStringList{
                   QStringLiteral("krn-pp: An keinem Port antwortet ein Gerät:\n"),
                   QStringLiteral("  Port 1 (DEVICE1): keine Antwort innerhalb von 0,5 s\n"),
                   QStringLiteral("  Port 2 (DEVICE2): keine Antwort innerhalb von 0,5 s\n")};
        QTest::newRow("two")
            << QStringList{QStringLiteral("7"), QStringLiteral("--silent"), QStringLiteral("9")}
            << 5 << QString()
            << QStringList{QStringLiteral("krn-pp: An 2 Ports antwortet ein Gerät, einer ist mit "
                                          "--port zu wählen:\n"),
                           QStringLiteral("  Port 1 (DEVICE1): KRN11B000007 B\n"),
                           QStringLiteral("  Port 3 (DEVICE3): KRN11B000009 B\n")};
    }
    void portAutoFindsTheOneHandset() {
        QFETCH(QStringList, handsets);
        QFETCH(int, exitCode);
        QFETCH(QString, out);
        QFETCH(QStringList, said);
        // Port numbers beyond the mapped ones must stay free of devices, so the host may have at
        // most 15 system devices.
        QVERIFY(portmap::systemDevices().size() < 16);
        std::vector<std::unique_ptr<SimulatedHandset>> simulated;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const QString& handset : handsets) {
            simulated.push_back(std::make_unique<SimulatedHandset>(
                handset.startsWith(u'-') ? QStringList{handset}
                                         : QStringList{QStringLiteral("--serial"), handset}));
            // size() is read after push_back, so the first simulator gets KRN_PP_COM1.
            environment.insert(portVariable(int(simulated.size())), simulated.back()->devicePath());
        }

        const Run run =
            runCli({QStringLiteral("--port"), QStringLiteral("auto"), QStringLiteral("identify")},
                   environment);

        QCOMPARE(run.exitCode, exitCode);
        QCOMPARE(QString::fromUtf8(run.out), out);
        // line is taken by value so the placeholders can be replaced in a copy.
        for (QString line : said) {
            for (std::size_t index = 0; index < simulated.size(); ++index)
                line.replace(QStringLiteral("DEVICE%1").arg(index + 1),
                             simulated[index]->devicePath());
            QVERIFY2(run.err.contains(line), qPrintable(run.err));
        }
    }

    // A number with no device says so in the user's words and where to look.
    void aPortWithoutDeviceSaysWhereToLook_data() {
        QTest::addColumn<QString>("ports");
        QTest::addColumn<QString>("err");
        QTest::newRow("alone") << QStringLiteral("16")
                               << QStringLiteral("krn-pp: Port 16: kein Gerät angeschlossen "
                                                 "(krn-pp ports zeigt die Geräte)\n");
        QTest::newRow("among several")
            << QStringLiteral("15-16")
            << QStringLiteral("krn-pp: Port 16: kein Gerät angeschlossen "
                              "(krn-pp ports zeigt die Geräte)\n");
    }
    void aPortWithoutDeviceSaysWhereToLook() {
        QFETCH(QString, ports);
        QFETCH(QString, err);
        // Both 15 and 16 must be free of devices for the "15-16" row, so the host may have at most
        // 14.
        QVERIFY(portmap::systemDevices().size() < 15);

        const Run run = runCli({QStringLiteral("--port"), ports, QStringLiteral("identify")});

        QCOMPARE(run.exitCode, 5);
        QVERIFY2(run.err.contains(err), qPrintable(run.err));
        // The message speaks of ports and points to "krn-pp ports", never to the environment
        // variable.
        QVERIFY2(!run.err.contains(QStringLiteral("KRN_PP_COM")), qPrintable(run.err));
    }

    void helpNamesEveryCommand() {
        const Run run = runCli({QStringLiteral("--help")});
        QCOMPARE(run.exitCode, 0);
        // Each entry is a fragment that --help must print on standard output: commands, options,
        // the exit statuses 1 and 9 and the database connection details.
        for (const char* command : {"identify",
                                    "read",
                                    "write",
                                    "list",
                                    "service rest",
                                    "service areas on|off",
                                    "service power on|off",
                                    "service calibrate",
                                    "service register PIN",
                                    "diff DATEI",
                                    "records",
                                    "--no-verify",
                                    "--record DATEI",
                                    "--no-record",
                                    "1 Gerät weicht",
                                    "9 Gerät hält nicht",
                                    "ports [--probe]",
                                    "records --copy-to",
                                    "postgresql://",
                                    "PGPASSWORD"})
            QVERIFY2(run.out.contains(command), command);
    }
};

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication with no GUI. The moc include below is
// needed because CliTest is declared with Q_OBJECT in this source file.
QTEST_GUILESS_MAIN(CliTest)
#include "tst_cli.moc"
