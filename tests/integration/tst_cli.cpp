#include "AnsweringTerminal.h"
#include "SimulatedHandset.h"

#include "params/ParameterFile.h"
#include "params/ParameterRecord.h"
#include "stations/ListRecord.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <variant>

using namespace std::chrono_literals;

namespace {

const QByteArray kIdentityReply("\x02KRN11M000777,0301234,0,00050501\x8f\x80"
                                "05015015\x03");

struct Run {
    int exitCode = -1;
    QByteArray out;
    QString err;
};

// Runs krn-pp to its end while this process keeps serving its events (the
// answering terminal polls on a timer). Standard input is closed: it must
// never wait for an answer from a user.
Run runCli(const QStringList& arguments,
           const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
    QProcess process;
    process.setProcessEnvironment(environment);
    QEventLoop loop;
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(30s, &loop, &QEventLoop::quit);
    process.start(QStringLiteral(KRN_PP_CLI_PATH), arguments);
    process.closeWriteChannel();
    loop.exec();
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardOutput(), QString::fromUtf8(process.readAllStandardError())};
}

QStringList onDevice(const QString& device, QStringList arguments) {
    return QStringList{QStringLiteral("--device"), device} + arguments;
}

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

QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& content) {
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        return {};
    return path;
}

} // namespace

// krn-pp as a script runs it: a separate process on a real pseudo-terminal,
// judged by its exit status, its output and the bytes on the line.
class CliTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void eachCommandAgainstTheHandset_data() {
        QTest::addColumn<QStringList>("simulator");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QByteArray>("out");
        QTest::addColumn<QString>("err");

        const QStringList normal;
        const QStringList refusing{QStringLiteral("--nak")};
        const QStringList silent{QStringLiteral("--silent")};
        auto row = [](const char* name, const QStringList& simulator, const QString& arguments,
                      int exitCode, const QByteArray& out, const QString& err) {
            QTest::newRow(name) << simulator << arguments.split(u' ') << exitCode << out << err;
        };
        row("identify", normal, QStringLiteral("identify"), 0, "KRN11B000123 B\n", {});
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
        row("calibrate", {QStringLiteral("--calibration"), QStringLiteral("159")},
            QStringLiteral("service calibrate"), 0, "159\n", {});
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

        row("identity not KRN", {QStringLiteral("--bad-identity")}, QStringLiteral("identify"), 7,
            {}, QStringLiteral("Kennung „XYZ11B000123“ ungültig"));
        row("identity too short", {QStringLiteral("--short-reply")}, QStringLiteral("read"), 7, {},
            QStringLiteral("unverständliche Antwort auf P?: 1 statt 4 Felder: KRN11B0"));
    }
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
        QVERIFY2(run.err.contains(err), qPrintable(run.err));
        QVERIFY2(exitCode != 0 || run.err.isEmpty(), qPrintable(run.err));
    }

    // What `read` prints is a parameter file: written back, it gives the
    // handset the same set.
    void readPrintsAParameterFileThatWriteTakes() {
        const QTemporaryDir dir;
        const SimulatedHandset handset;
        const QString saved =
            writeFile(dir, QStringLiteral("set.ini"), params::parameterFileText(someEntries()));
        QCOMPARE(runCli(onDevice(handset.devicePath(), {QStringLiteral("write"), saved})).exitCode,
                 0);

        const Run read = runCli(onDevice(handset.devicePath(), {QStringLiteral("read")}));

        QCOMPARE(read.exitCode, 0);
        QVERIFY(read.out.startsWith("; KRN11B000123\n"));
        const auto parsed = params::parseParameterFile(read.out);
        QVERIFY2(std::holds_alternative<params::ParameterEntries>(parsed), read.out.constData());
        params::ParameterEntries back = std::get<params::ParameterEntries>(parsed);
        params::ParameterEntries expected = someEntries();
        back.snr = expected.snr = QStringLiteral("KRN11B000123");
        QCOMPARE(params::encodeRecord(back), params::encodeRecord(expected));
    }

    void writeSendsTheRecordWithTheIdentity_data() {
        QTest::addColumn<QStringList>("extra");
        QTest::addColumn<int>("identityRequests");
        QTest::addColumn<QString>("identity");
        QTest::addColumn<QByteArray>("out");
        QTest::newRow("the handset's own") << QStringList() << 1 << QStringLiteral("KRN11M000777")
                                           << QByteArray("Parameter gesendet\n");
        QTest::newRow("given") << QStringList{QStringLiteral("--identity"),
                                              QStringLiteral("KRN11D000042")}
                               << 0 << QStringLiteral("KRN11D000042")
                               << QByteArray("Seriennummer gesendet\n");
    }
    void writeSendsTheRecordWithTheIdentity() {
        QFETCH(QStringList, extra);
        QFETCH(int, identityRequests);
        QFETCH(QString, identity);
        QFETCH(QByteArray, out);
        const QTemporaryDir dir;
        AnsweringTerminal terminal;
        QVERIFY(terminal.isValid());
        terminal.setIdentityReply(kIdentityReply);
        params::ParameterEntries entries = someEntries();
        const QString file =
            writeFile(dir, QStringLiteral("set.ini"), params::parameterFileText(entries));

        const Run run = runCli(
            onDevice(terminal.devicePath(), QStringList{QStringLiteral("write"), file} + extra));

        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out, out);
        QCOMPARE(terminal.identityRequests(), identityRequests);
        entries.snr = identity;
        QCOMPARE(terminal.frames(), QList<QByteArray>{params::encodeRecord(entries)});
    }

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
        QTest::newRow("power on") << QStringLiteral("service power on") << QByteArray("\x02V1\x03");
        QTest::newRow("power off")
            << QStringLiteral("service power off") << QByteArray("\x02V0\x03");
    }
    void serviceFramesOnTheLine() {
        QFETCH(QString, arguments);
        QFETCH(QByteArray, frame);
        AnsweringTerminal terminal;
        QVERIFY(terminal.isValid());
        terminal.acknowledgeEveryFrame();

        QCOMPARE(runCli(onDevice(terminal.devicePath(), arguments.split(u' '))).exitCode, 0);
        QCOMPARE(terminal.frames(), QList<QByteArray>{frame});
    }

    void listSendsTheFileAsOneRecord() {
        const QTemporaryDir dir;
        AnsweringTerminal terminal;
        QVERIFY(terminal.isValid());
        terminal.acknowledgeEveryFrame();
        const QString file = writeFile(dir, QStringLiteral("basis.txt"),
                                       "0012345678AB\r\n00AABBCCDD01\n\xe4-station\r\n");

        const Run run = runCli(onDevice(terminal.devicePath(),
                                        {QStringLiteral("list"), file, QStringLiteral("--colour"),
                                         QStringLiteral("4"), QStringLiteral("--time=7")}));

        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out, QByteArray("Liste gesendet\n"));
        const QByteArray expected =
            stations::listRecord(QStringLiteral("4"), QStringLiteral("07"),
                                 {"0012345678AB", "00AABBCCDD01", "\xe4-station"});
        QCOMPARE(terminal.frames(), QList<QByteArray>{expected});
    }

    // Refused before anything reaches the line.
    void badInputIsRefused_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("fileContent");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("err");
        auto args = [](const char* text) { return QString::fromUtf8(text).split(u' '); };
        const QByteArray none;
        QTest::newRow("no command") << QStringList() << none << 2 << QStringLiteral("Kein Befehl");
        QTest::newRow("unknown command")
            << args("flash") << none << 2 << QStringLiteral("Unbekannter Befehl: flash");
        QTest::newRow("unknown option") << args("--baud 9600 identify") << none << 2
                                        << QStringLiteral("Unbekannte Option: --baud");
        QTest::newRow("port and device")
            << args("--port 2 identify") << none << 2 << QStringLiteral("schließen einander aus");
        QTest::newRow("write without file")
            << args("write") << none << 2 << QStringLiteral("write braucht eine Datei");
        QTest::newRow("identity of another form")
            << args("write FILE --identity KRN11X000001") << none << 2
            << QStringLiteral("Ungültige Kennung: KRN11X000001");
        QTest::newRow("colour 5") << args("list FILE --colour 5") << none << 2
                                  << QStringLiteral("Ungültige Farbe: 5");
        QTest::newRow("time 21") << args("list FILE --time 21") << none << 2
                                 << QStringLiteral("Ungültige Zeit: 21");
        QTest::newRow("colour for another command")
            << args("identify --colour 2") << none << 2 << QStringLiteral("nur für list");
        QTest::newRow("areas without on or off")
            << args("service areas") << none << 2 << QStringLiteral("on oder off");
        QTest::newRow("PIN too long")
            << args("service register 123456789") << none << 2 << QStringLiteral("Ungültige PIN");
        QTest::newRow("extra argument")
            << args("service rest now") << none << 2 << QStringLiteral("Zu viele Argumente: now");

        QTest::newRow("parameter file missing")
            << args("write MISSING") << none << 6 << QStringLiteral("nicht gefunden");
        QByteArray refused = params::parameterFileText(someEntries());
        refused.replace("tsna=07", "tsna=sieben");
        QTest::newRow("parameter file with a bad value")
            << args("write FILE") << refused << 6 << QStringLiteral("tsna");
        QByteArray otherFormat = params::parameterFileText(someEntries());
        otherFormat.replace("Format=1", "Format=2");
        QTest::newRow("parameter file of another format")
            << args("write FILE") << otherFormat << 6 << QStringLiteral("Format");
        QTest::newRow("list file missing")
            << args("list MISSING") << none << 6 << QStringLiteral("Datei nicht gefunden: ");
    }
    void badInputIsRefused() {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, fileContent);
        QFETCH(int, exitCode);
        QFETCH(QString, err);
        const QTemporaryDir dir;
        AnsweringTerminal terminal;
        QVERIFY(terminal.isValid());
        terminal.setIdentityReply(kIdentityReply);
        const QString file = writeFile(dir, QStringLiteral("input.ini"), fileContent);
        arguments.replaceInStrings(QStringLiteral("FILE"), file);
        arguments.replaceInStrings(QStringLiteral("MISSING"), dir.filePath(QStringLiteral("none")));

        const Run run = runCli(onDevice(terminal.devicePath(), arguments));

        QCOMPARE(run.exitCode, exitCode);
        QVERIFY2(run.err.contains(err), qPrintable(run.err));
        QVERIFY(run.out.isEmpty());
        QTest::qWait(50);
        QCOMPARE(terminal.identityRequests(), 0);
        QVERIFY(terminal.frames().isEmpty());
    }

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
        environment.insert(QStringLiteral("KRN_PP_COM3"), QStringLiteral("/dev/krn-pp-none-3"));

        const Run run = runCli(arguments, environment);

        QCOMPARE(run.exitCode, 5);
        QVERIFY2(run.err.contains(err), qPrintable(run.err));
        QVERIFY(run.err.contains(QStringLiteral("Fehlernummer:8010")));
        QVERIFY(run.out.isEmpty());
    }

    // A handset held by another program is a port error, not a wait.
    void aDeviceInUseIsAPortError() {
        const SimulatedHandset handset;
        QVERIFY(handset.isRunning());
        QSerialPort holder(handset.devicePath());
        QVERIFY(holder.open(QIODevice::ReadWrite));

        const Run run = runCli(onDevice(handset.devicePath(), {QStringLiteral("identify")}));

        QCOMPARE(run.exitCode, 5);
        QVERIFY2(run.err.contains(QStringLiteral("nicht verfügbar")), qPrintable(run.err));
    }

    void aPortNumberOutsideTheWindowsChoiceIsAWrongCall() {
        const Run run = runCli({QStringLiteral("--port=17"), QStringLiteral("identify")});
        QCOMPARE(run.exitCode, 2);
        QVERIFY2(run.err.contains(QStringLiteral("Ungültige Portnummer: 17 (1 bis 16)")),
                 qPrintable(run.err));
    }

    void helpNamesEveryCommand() {
        const Run run = runCli({QStringLiteral("--help")});
        QCOMPARE(run.exitCode, 0);
        for (const char* command :
             {"identify", "read", "write", "list", "service rest", "service areas on|off",
              "service power on|off", "service calibrate", "service register PIN"})
            QVERIFY2(run.out.contains(command), command);
    }
};

QTEST_GUILESS_MAIN(CliTest)
#include "tst_cli.moc"
