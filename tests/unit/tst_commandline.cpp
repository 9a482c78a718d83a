/*
 * Tests cli::parseArguments and portmap::portNumbers, which turn krn-pp's arguments into a
 * session::Invocation or into a cli::WrongCall carrying a German message. Both return a variant,
 * so each test first checks which of the two alternatives it holds. The table-driven tests list
 * valid port specs with the numbers they expand to, and wrong calls with the start of the message
 * each must give. The remaining tests take apart single valid calls: ports with and without
 * probing, devices numbered in order, a port found by asking, identity choices and the records
 * command's filter, workbook and copy target.
 */
#include "engine/platform/PortNumbers.h"
#include "programs/krn-pp/CommandLine.h"

#include <QTest>

using session::Port;

// The arguments as krn-pp takes them apart, before anything touches a port.
class CommandLineTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void portNumbersTakeListsAndRanges_data() {
        QTest::addColumn<QStringList>("values");
        QTest::addColumn<QList<int>>("numbers");
        QTest::newRow("one") << QStringList{QStringLiteral("3")} << QList<int>{3};
        QTest::newRow("range") << QStringList{QStringLiteral("1-4")} << QList<int>{1, 2, 3, 4};
        QTest::newRow("list and ranges")
            << QStringList{QStringLiteral("1,3,5-8")} << QList<int>{1, 3, 5, 6, 7, 8};
        // Values of a repeated option are joined in the order given.
        QTest::newRow("the option given twice")
            << QStringList{QStringLiteral("2"), QStringLiteral("9-10")} << QList<int>{2, 9, 10};
        // A range whose two ends are equal gives a single port.
        QTest::newRow("a range of one") << QStringList{QStringLiteral("16-16")} << QList<int>{16};
    }
    void portNumbersTakeListsAndRanges() {
        QFETCH(QStringList, values);
        QFETCH(QList<int>, numbers);
        // Success means the variant holds the list of numbers.
        const auto parsed = portmap::portNumbers(values);
        QVERIFY(std::holds_alternative<QList<int>>(parsed));
        QCOMPARE(std::get<QList<int>>(parsed), numbers);
    }

    void wrongCalls_data() {
        QTest::addColumn<QString>("arguments");
        QTest::addColumn<QString>("message");
        // Each row is named by its own argument text, so a failing row shows the exact call.
        const auto row = [](const char* arguments, const char* message) {
            QTest::newRow(arguments) << QString::fromUtf8(arguments) << QString::fromUtf8(message);
        };
        // Only the first message carries the allowed range. Because messages are compared by their
        // start, the shorter expectations below still match when the same tail follows.
        row("--port 0 identify", "Ungültige Portnummer: 0 (1 bis 16; Listen wie 1,3,5-8)");
        row("--port 17 identify", "Ungültige Portnummer: 17");
        // A range that runs downward is rejected as a whole, while a bad list item is reported
        // alone.
        row("--port 4-2 identify", "Ungültige Portnummer: 4-2");
        row("--port 1,x identify", "Ungültige Portnummer: x");
        // Port 2 is already inside 1-3, so giving it again is reported as a duplicate.
        row("--port 1-3,2 identify", "Port 2 doppelt angegeben");
        row("--device /dev/a --device /dev/a identify", "Gerät doppelt angegeben: /dev/a");
        row("--port 1 --device /dev/a identify", "--port und --device schließen einander aus");
        // "auto" alone is allowed, but any further --port is not. Inside a list, "auto" counts as
        // a bad number.
        row("--port auto --port 3 identify", "--port auto steht allein");
        row("--port auto --device /dev/a identify", "--port und --device schließen einander aus");
        row("--port auto,3 identify", "Ungültige Portnummer: auto");
        row("--port 1-2 read", "read liest nur ein Gerät");
        row("--no-verify identify", "--no-verify gilt nur für write");
        // An identity goes with one handset, whether more than one handset comes from a range, a
        // list or repeated devices.
        row("--port 1-2 write a.ini --identity KRN11B000042",
            "Eine Kennung gehört zu einem Gerät: --identity KRN11B000042 nur mit einem Port");
        row("--port 1,3 write a.ini --identity KRN11B000042", "Eine Kennung gehört zu einem Gerät");
        row("--device /dev/a --device /dev/b write a.ini --identity KRN11B000042",
            "Eine Kennung gehört zu einem Gerät");
        // Identities with B, M or D parse in the rows of identityChoicesTakenApart, but X does
        // not.
        row("write a.ini --identity KRN11X000042", "Ungültige Kennung: KRN11X000042");
        row("write a.ini --option B", "--option gilt nur mit --identity next");
        row("write a.ini --identity KRN11B000042 --option B",
            "--option gilt nur mit --identity next");
        row("write a.ini --identity next", "--identity next braucht --option B, M oder D");
        row("write a.ini --identity next --option X",
            "Ungültiger Optionsbuchstabe: X (B, M oder D)");
        // The option letter must be upper case.
        row("write a.ini --identity next --option b", "Ungültiger Optionsbuchstabe: b");
        // Numbering with next needs the record, so --no-record rules it out.
        row("--no-record write a.ini --identity next --option B",
            "--identity next nimmt die Nummern aus dem Produktionsprotokoll");
        row("identify --option B", "--option gilt nur für write");
        row("--csv identify", "--csv gilt nur für records");
        row("--port 2 records", "--port gilt nur für Befehle an Geräte");
        row("--record a.sqlite --no-record identify",
            "--record und --no-record schließen einander aus");
        // Only the year-month-day form is accepted, not day-first dotted dates.
        row("records --since 13.12.2026", "Ungültiges Datum: 13.12.2026 (Form JJJJ-MM-TT)");
        // Unknown long and short options are both reported by name.
        row("--baud 9600 identify", "Unbekannte Option: --baud");
        row("-x identify", "Unbekannte Option: -x");
        // An option at the end with no value, and a flag given a value with =, are both rejected.
        row("identify --port", "Option --port braucht einen Wert");
        row("--verbose=1 identify", "Option --verbose nimmt keinen Wert");
        row("diff", "diff braucht eine Datei");
        row("records now", "Zu viele Argumente: now");
        row("ports now", "Zu viele Argumente: now");
        row("--probe identify", "--probe gilt nur für ports");
        row("--port 2 ports", "--port gilt nur für Befehle an Geräte");
        row("--device /dev/a ports", "--device gilt nur für Befehle an Geräte");
        row("--no-record ports", "--no-record gilt nur für Befehle an Geräte");
        row("--record a.sqlite ports --probe",
            "--record gilt nur für Befehle an Geräte und records");
        // A database address may carry neither a password nor query options.
        row("--record postgresql://krn:Geheim@db/linie identify",
            "Ungültiger Ort des Produktionsprotokolls: ein Passwort gehört nicht in die Adresse");
        row("records --copy-to postgresql://krn@db/linie?sslmode=disable",
            "Ungültiger Ort des Produktionsprotokolls: keine Optionen");
        // Copying takes every row, so filters and output forms are refused with it.
        row("records --copy-to postgresql://krn@db/linie --csv",
            "--copy-to kopiert alle Zeilen: ohne --serial, --since, --csv und --summary");
        row("records --copy-to postgresql://krn@db/linie --summary",
            "--copy-to kopiert alle Zeilen: ohne --serial, --since, --csv und --summary");
        row("--copy-to postgresql://krn@db/linie identify", "--copy-to gilt nur für records");
        row("--xlsx a.xlsx identify", "--xlsx gilt nur für records");
        row("records --xlsx a.xlsx --csv",
            "--xlsx schreibt Zeilen und Zusammenfassung in die Arbeitsmappe: ohne --csv und "
            "--summary");
        row("records --summary --xlsx a.xlsx",
            "--xlsx schreibt Zeilen und Zusammenfassung in die Arbeitsmappe: ohne --csv und "
            "--summary");
        // Copying to a record and writing a workbook are separate jobs.
        row("records --copy-to b.sqlite --xlsx a.xlsx",
            "--copy-to und --xlsx schließen einander aus");
        row("records --xlsx", "Option --xlsx braucht einen Wert");
        // A station's job names its ports, its record and its check.
        row("station", "station braucht eine Auftragsdatei");
        // The station command takes exactly one job file; ports, devices and the record come from
        // that file.
        row("station a.ini b.ini", "Zu viele Argumente: b.ini");
        row("--port 2 station a.ini", "--port gilt nur für Befehle an Geräte");
        row("--device /dev/a station a.ini", "--device gilt nur für Befehle an Geräte");
        row("--record b.sqlite station a.ini",
            "--record gilt nur für Befehle an Geräte und records");
        row("--no-record station a.ini", "--no-record gilt nur für Befehle an Geräte");
        row("station a.ini --no-verify", "--no-verify gilt nur für write");
    }
    void wrongCalls() {
        QFETCH(QString, arguments);
        QFETCH(QString, message);
        // Splitting on single spaces means no argument in these rows may contain a space.
        const auto parsed = cli::parseArguments(arguments.split(u' '));
        QVERIFY(std::holds_alternative<cli::WrongCall>(parsed));
        const QString said = std::get<cli::WrongCall>(parsed).message;
        // Compared by its start, and the whole message is printed when it does not match.
        QVERIFY2(said.startsWith(message), qPrintable(said));
    }

    // ports looks at every port and talks to handsets only with --probe.
    void portsTakenApart_data() {
        QTest::addColumn<QString>("arguments");
        QTest::addColumn<bool>("probe");
        QTest::newRow("ports") << QStringLiteral("ports") << false;
        QTest::newRow("ports --probe") << QStringLiteral("ports --probe") << true;
        // A global flag such as -v may come before the command.
        QTest::newRow("-v ports --probe") << QStringLiteral("-v ports --probe") << true;
    }
    void portsTakenApart() {
        QFETCH(QString, arguments);
        QFETCH(bool, probe);
        const auto parsed = cli::parseArguments(arguments.split(u' '));
        if (const auto* wrong = std::get_if<cli::WrongCall>(&parsed))
            QFAIL(qPrintable(wrong->message));
        const session::Invocation& invocation = std::get<session::Invocation>(parsed);
        QCOMPARE(invocation.command, session::Command::Ports);
        QCOMPARE(invocation.probe, probe);
        // For ports, talking to handsets follows --probe alone.
        QCOMPARE(invocation.talksToHandsets(), probe);
    }

    void devicesAreNumberedInTheOrderGiven() {
        const auto parsed =
            cli::parseArguments({QStringLiteral("--device"), QStringLiteral("/dev/ttyUSB3"),
                                 QStringLiteral("--device=/dev/ttyUSB0"), QStringLiteral("write"),
                                 QStringLiteral("a.ini"), QStringLiteral("--no-verify")});
        QVERIFY(std::holds_alternative<session::Invocation>(parsed));
        const session::Invocation& invocation = std::get<session::Invocation>(parsed);
        QCOMPARE(invocation.ports, (QList<Port>{{1, QStringLiteral("/dev/ttyUSB3")},
                                                {2, QStringLiteral("/dev/ttyUSB0")}}));
        QCOMPARE(invocation.command, session::Command::Write);
        QVERIFY(!invocation.verify);
    }

    // The port is found later, by asking every port; until then there is none.
    void portAutoLeavesThePortToBeFound() {
        const auto parsed = cli::parseArguments(
            {QStringLiteral("--port"), QStringLiteral("auto"), QStringLiteral("read")});
        if (const auto* wrong = std::get_if<cli::WrongCall>(&parsed))
            QFAIL(qPrintable(wrong->message));
        const session::Invocation& invocation = std::get<session::Invocation>(parsed);
        // With auto, no port is listed yet; findPort marks that one is to be searched for.
        QVERIFY(invocation.findPort);
        QVERIFY(invocation.ports.isEmpty());
        QCOMPARE(invocation.command, session::Command::Read);
    }

    // One identity for one handset: a port found by asking, or one given,
    // takes it; numbers from the record go to any number of handsets.
    void identityChoicesTakenApart_data() {
        QTest::addColumn<QString>("arguments");
        QTest::addColumn<QString>("identity");
        QTest::addColumn<QString>("numberedOption");
        QTest::newRow("one port") << QStringLiteral("--port 3 write a.ini --identity KRN11D000042")
                                  << QStringLiteral("KRN11D000042") << QString();
        QTest::newRow("one device")
            << QStringLiteral("--device /dev/a write a.ini --identity KRN11B000001")
            << QStringLiteral("KRN11B000001") << QString();
        QTest::newRow("port auto")
            << QStringLiteral("--port auto write a.ini --identity KRN11M000007")
            << QStringLiteral("KRN11M000007") << QString();
        // next with M leaves identity empty and keeps the letter as the numbered option.
        QTest::newRow("next on four ports")
            << QStringLiteral("--port 1-4 write a.ini --identity next --option M") << QString()
            << QStringLiteral("M");
        // Without --identity, neither an identity nor a letter is set, and the handset keeps its
        // own.
        QTest::newRow("the handset's own")
            << QStringLiteral("--port 1-4 write a.ini") << QString() << QString();
    }
    void identityChoicesTakenApart() {
        QFETCH(QString, arguments);
        QFETCH(QString, identity);
        QFETCH(QString, numberedOption);
        const auto parsed = cli::parseArguments(arguments.split(u' '));
        if (const auto* wrong = std::get_if<cli::WrongCall>(&parsed))
            QFAIL(qPrintable(wrong->message));
        const session::Invocation& invocation = std::get<session::Invocation>(parsed);
        QCOMPARE(invocation.identity, identity);
        QCOMPARE(invocation.numberedOption.has_value(), !numberedOption.isEmpty());
        if (invocation.numberedOption)
            QCOMPARE(QString(*invocation.numberedOption), numberedOption);
    }

    void recordsTakesItsFilter() {
        const auto parsed = cli::parseArguments(
            {QStringLiteral("records"), QStringLiteral("--serial"), QStringLiteral("KRN11B000123"),
             QStringLiteral("--since"), QStringLiteral("2026-12-01"), QStringLiteral("--csv"),
             QStringLiteral("--record"), QStringLiteral("linie.sqlite")});
        QVERIFY(std::holds_alternative<session::Invocation>(parsed));
        const session::Invocation& invocation = std::get<session::Invocation>(parsed);
        QCOMPARE(invocation.command, session::Command::Records);
        QCOMPARE(invocation.serial, QStringLiteral("KRN11B000123"));
        // --since becomes a QDate, and --record becomes a file location.
        QCOMPARE(invocation.since, std::optional(QDate(2026, 12, 1)));
        QVERIFY(invocation.csv);
        QCOMPARE(invocation.record,
                 std::optional(record::Location::file(QStringLiteral("linie.sqlite"))));
        // records reads the record only and talks to no handset.
        QVERIFY(!invocation.talksToHandsets());
    }

    void recordsWritesAWorkbookWithItsFilter() {
        const auto parsed = cli::parseArguments(
            {QStringLiteral("records"), QStringLiteral("--serial"), QStringLiteral("000123"),
             QStringLiteral("--xlsx"), QStringLiteral("protokoll.xlsx")});
        if (const auto* wrong = std::get_if<cli::WrongCall>(&parsed))
            QFAIL(qPrintable(wrong->message));
        const session::Invocation& invocation = std::get<session::Invocation>(parsed);
        QCOMPARE(invocation.xlsx, QStringLiteral("protokoll.xlsx"));
        // A partial serial is kept exactly as given.
        QCOMPARE(invocation.serial, QStringLiteral("000123"));
        QVERIFY(!invocation.csv && !invocation.summary);
    }

    void recordsCopiesFromAFileToAServer() {
        const auto parsed =
            cli::parseArguments({QStringLiteral("records"), QStringLiteral("--record"),
                                 QStringLiteral("station.sqlite"), QStringLiteral("--copy-to"),
                                 QStringLiteral("postgresql://krn@[fd00::5]/linie")});
        QVERIFY(std::holds_alternative<session::Invocation>(parsed));
        const session::Invocation& invocation = std::get<session::Invocation>(parsed);
        QCOMPARE(invocation.record->path, QStringLiteral("station.sqlite"));
        QVERIFY(invocation.copyTo);
        // The display form adds the default PostgreSQL port 5432 and keeps the brackets of the
        // IPv6 address.
        QCOMPARE(invocation.copyTo->display(),
                 QStringLiteral("postgresql://krn@[fd00::5]:5432/linie"));
    }
};

// Parsing needs no application object.
QTEST_APPLESS_MAIN(CommandLineTest)
#include "tst_commandline.moc"
