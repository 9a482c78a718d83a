/*
 * Turns krn-pp's arguments into an Invocation, or into a WrongCall that carries a German message.
 * parseArguments parses every option with QCommandLineParser. It settles the ports first, then
 * reads the command words, then checks the options against the command. Each step fills the same
 * Invocation, and the first refusal ends the parse. --help returns before any check and --version
 * before the port and command checks. usage is the help text; the ranges it names for colour, time
 * and numbers are the ones checked here.
 */
#include "programs/krn-pp/CommandLine.h"

#include "engine/baselist/ListRecord.h"
#include "engine/platform/PortNumbers.h"

#include <QCommandLineParser>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>

namespace cli {

using session::Command;
using session::Invocation;
using session::Port;

namespace {

// The most characters a PIN may have; the refusal in checkedPin names this number.
constexpr qsizetype kLongestPin = 8;

// Every option krn-pp knows. Descriptions are not shown: --help prints
// usage(), which says it in German.
struct Options {
    QCommandLineOption port{QStringLiteral("port"), QString(), QStringLiteral("N")};
    QCommandLineOption device{QStringLiteral("device"), QString(), QStringLiteral("GERÄT")};
    QCommandLineOption identity{QStringLiteral("identity"), QString(), QStringLiteral("KENNUNG")};
    QCommandLineOption option{QStringLiteral("option"), QString(), QStringLiteral("B|M|D")};
    QCommandLineOption colour{QStringLiteral("colour"), QString(), QStringLiteral("FARBE")};
    QCommandLineOption time{QStringLiteral("time"), QString(), QStringLiteral("MINUTEN")};
    // Options made without a value name are flags. QCommandLineParser refuses a value given to
    // them, and parseError turns that into "nimmt keinen Wert".
    QCommandLineOption noVerify{QStringLiteral("no-verify")};
    QCommandLineOption record{QStringLiteral("record"), QString(), QStringLiteral("ORT")};
    QCommandLineOption copyTo{QStringLiteral("copy-to"), QString(), QStringLiteral("ORT")};
    QCommandLineOption noRecord{QStringLiteral("no-record")};
    QCommandLineOption serial{QStringLiteral("serial"), QString(), QStringLiteral("KENNUNG")};
    QCommandLineOption since{QStringLiteral("since"), QString(), QStringLiteral("DATUM")};
    QCommandLineOption csv{QStringLiteral("csv")};
    QCommandLineOption summary{QStringLiteral("summary")};
    QCommandLineOption xlsx{QStringLiteral("xlsx"), QString(), QStringLiteral("DATEI")};
    QCommandLineOption upgrade{QStringLiteral("upgrade")};
    QCommandLineOption probe{QStringLiteral("probe")};
    // verbose and help also answer to a one-letter name, which dashed writes with a single dash.
    QCommandLineOption verbose{{QStringLiteral("verbose"), QStringLiteral("v")}};
    QCommandLineOption help{{QStringLiteral("help"), QStringLiteral("h")}};
    QCommandLineOption version{QStringLiteral("version")};

    // parseArguments registers exactly these, so an option missing from this list would be
    // reported as unknown.
    QList<QCommandLineOption> all() const {
        return {port,    device, identity, option, colour,  time, noVerify,
                record,  copyTo, noRecord, serial, since,   csv,  summary,
                upgrade, probe,  verbose,  help,   version, xlsx};
    }
};

// "v" becomes "-v" and "verbose" becomes "--verbose", matching how each was typed.
QString dashed(const QString& name) {
    return (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
}

// QCommandLineParser says what went wrong in English; the name it quotes is
// all that is needed to say it in German.
WrongCall parseError(const QCommandLineParser& parser) {
    // Unknown options are checked first, and only the first one is named: "--colr" gives
    // "Unbekannte Option: --colr".
    if (!parser.unknownOptionNames().isEmpty())
        return {QStringLiteral("Unbekannte Option: %1")
                    .arg(dashed(parser.unknownOptionNames().first()))};
    // The name is the first text in single quotes in the parser's message; with no quotes it is
    // empty.
    static const QRegularExpression quoted(QStringLiteral("'([^']*)'"));
    const QString error = parser.errorText();
    const QString name = quoted.match(error).captured(1);
    if (error.startsWith(QLatin1String("Missing value")))
        return {QStringLiteral("Option %1 braucht einen Wert").arg(name)};
    if (error.startsWith(QLatin1String("Unexpected value")))
        return {QStringLiteral("Option %1 nimmt keinen Wert").arg(name.section(u'=', 0, 0))};
    // Any other error keeps the parser's own English text after the German prefix.
    return {QStringLiteral("Falscher Aufruf: %1").arg(error)};
}

// Both bounds are inclusive. For 1 to 4, "4" gives 4 while "0", "5" and "x" give nothing.
std::optional<int> wholeNumberIn(const QString& text, int lowest, int highest) {
    bool isNumber = false;
    const int value = text.toInt(&isNumber);
    if (!isNumber || value < lowest || value > highest)
        return std::nullopt;
    return value;
}

// Only the exact lower-case words count, so "ON" is refused.
std::optional<bool> onOrOff(const QString& word) {
    if (word == QLatin1String("on"))
        return true;
    if (word == QLatin1String("off"))
        return false;
    return std::nullopt;
}

// A PIN goes out in the registration line: a control character would end
// or break the line.
bool pinValid(const QString& pin) {
    // Characters are counted as QString units. The range 32 to 255 refuses tabs and line breaks,
    // and lets checkedPin's toLatin1 keep every character.
    if (pin.size() > kLongestPin)
        return false;
    return std::all_of(pin.cbegin(), pin.cend(),
                       [](QChar c) { return c.unicode() >= 32 && c.unicode() <= 255; });
}

// words includes the command name, and wanted is the total. The first surplus word is named:
// {"read", "x"} with 1 wanted gives "Zu viele Argumente: x".
std::optional<WrongCall> tooMany(const QStringList& words, qsizetype wanted) {
    if (words.size() > wanted)
        return WrongCall{QStringLiteral("Zu viele Argumente: %1").arg(words.at(wanted))};
    return std::nullopt;
}

// The words after "service".
std::variant<Invocation, WrongCall> serviceCommand(Invocation invocation,
                                                   const QStringList& words) {
    // value(1) is empty when the function is missing, so a bare "service" reaches the empty check.
    // rest and calibrate take only the function, while the others take one more word.
    const QString function = words.value(1);
    const qsizetype argumentsWanted =
        function == QLatin1String("rest") || function == QLatin1String("calibrate") ? 2 : 3;
    if (function.isEmpty())
        return WrongCall{QStringLiteral(
            "service braucht eine Funktion: rest, areas, power, calibrate oder register")};
    if (function == QLatin1String("areas") || function == QLatin1String("power")) {
        // A missing third word gives an empty string, which is neither "on" nor "off" and is
        // refused.
        const std::optional<bool> on = onOrOff(words.value(2));
        if (!on)
            return WrongCall{QStringLiteral("service %1 braucht on oder off").arg(function)};
        invocation.command = function == QLatin1String("areas") ? Command::Areas : Command::Power;
        invocation.on = *on;
    } else if (function == QLatin1String("rest")) {
        invocation.command = Command::Rest;
    } else if (function == QLatin1String("calibrate")) {
        invocation.command = Command::Calibrate;
    } else if (function == QLatin1String("register")) {
        // The count is checked before at(2), so the PIN word exists when it is read.
        if (words.size() < 3)
            return WrongCall{QStringLiteral("service register braucht eine PIN")};
        invocation.command = Command::Register;
        // "-" defers the PIN to standard input; nothing is checked here in that case.
        if (words.at(2) == QLatin1String("-")) {
            invocation.pinFromStandardInput = true;
        } else {
            const std::variant<QByteArray, WrongCall> pin = checkedPin(words.at(2));
            if (const auto* wrong = std::get_if<WrongCall>(&pin))
                return *wrong;
            invocation.pin = std::get<QByteArray>(pin);
        }
    } else {
        return WrongCall{QStringLiteral("Unbekannte Service-Funktion: %1").arg(function)};
    }
    // The surplus check comes after the function is known: "service rest now" gives "Zu viele
    // Argumente: now", and "service areas on x" names "x".
    if (std::optional<WrongCall> wrong = tooMany(words, argumentsWanted))
        return *wrong;
    return invocation;
}

// "range" alone lists the ranges; "range B 100000-100999" sets one.
std::variant<Invocation, WrongCall> rangeCommand(Invocation invocation, const QStringList& words) {
    // The command is set before any check, so "range" alone returns the listing form.
    invocation.command = Command::Range;
    if (words.size() == 1)
        return invocation;
    static const QRegularExpression span(QStringLiteral("^([0-9]{1,6})-([0-9]{1,6})$"));
    // The letter is upper-cased, so "b" is accepted. The size check is needed because
    // "BMD".contains("BM") would also be true.
    const QString option = words.value(1).toUpper();
    // value(2) is empty when missing, which fails the match and gives the range refusal.
    const QRegularExpressionMatch match = span.match(words.value(2));
    if (option.size() != 1 || !QStringLiteral("BMD").contains(option))
        return WrongCall{QStringLiteral("range braucht die Option B, M oder D")};
    // Each end has one to six digits, so 0 to 999999 and toInt cannot overflow. "100999-100000" is
    // refused because the first is greater than the last.
    if (!match.hasMatch() || match.captured(1).toInt() > match.captured(2).toInt())
        return WrongCall{QStringLiteral("Ungültiger Nummernbereich: %1 (ERSTE-LETZTE, 0 bis "
                                        "999999, die erste nicht größer als die letzte)")
                             .arg(words.value(2))};
    // "range B 1-2 x" is refused, naming "x".
    if (std::optional<WrongCall> wrong = tooMany(words, 3))
        return *wrong;
    invocation.range =
        record::NumberRange{option.at(0), match.captured(1).toInt(), match.captured(2).toInt()};
    return invocation;
}

std::variant<Invocation, WrongCall> command(Invocation invocation, const QStringList& words) {
    const QString name = words.value(0);
    // By default the command word stands alone; commands that take a file allow two words.
    qsizetype argumentsWanted = 1;
    if (name == QLatin1String("identify")) {
        invocation.command = Command::Identify;
    } else if (name == QLatin1String("read")) {
        invocation.command = Command::Read;
    } else if (name == QLatin1String("records")) {
        invocation.command = Command::Records;
    } else if (name == QLatin1String("ports")) {
        invocation.command = Command::Ports;
    } else if (name == QLatin1String("range")) {
        // range and service do their own surplus check and return directly.
        return rangeCommand(invocation, words);
    } else if (name == QLatin1String("write") || name == QLatin1String("diff") ||
               name == QLatin1String("list")) {
        invocation.command = name == QLatin1String("write")  ? Command::Write
                             : name == QLatin1String("diff") ? Command::Diff
                                                             : Command::List;
        // The file word must be present; it is taken as given and not checked here.
        if (words.size() < 2)
            return WrongCall{QStringLiteral("%1 braucht eine Datei").arg(name)};
        invocation.file = words.at(1);
        argumentsWanted = 2;
    } else if (name == QLatin1String("station")) {
        invocation.command = Command::Station;
        if (words.size() < 2)
            return WrongCall{QStringLiteral("station braucht eine Auftragsdatei")};
        invocation.file = words.at(1);
        argumentsWanted = 2;
    } else if (name == QLatin1String("service")) {
        return serviceCommand(invocation, words);
    } else if (name.isEmpty()) {
        // No positional word was given at all.
        return WrongCall{QStringLiteral("Kein Befehl angegeben (krn-pp --help zeigt die Befehle)")};
    } else {
        return WrongCall{QStringLiteral("Unbekannter Befehl: %1").arg(name)};
    }
    // "identify now" is refused here, naming "now".
    if (std::optional<WrongCall> wrong = tooMany(words, argumentsWanted))
        return *wrong;
    return invocation;
}

// The ports as numbers (--port, any number of times) or as devices (--device,
// any number of times, counted from 1 in the order given), not both.
std::optional<WrongCall> checkPortChoice(const QCommandLineParser& parser, const Options& options,
                                         Invocation& invocation) {
    // values gives every occurrence of the option, in the order given.
    const QStringList numbers = parser.values(options.port);
    const QStringList devices = parser.values(options.device);
    // Giving both kinds is refused before either is looked at.
    if (!numbers.isEmpty() && !devices.isEmpty())
        return WrongCall{QStringLiteral("--port und --device schließen einander aus")};
    if (!devices.isEmpty()) {
        // Devices replace whatever ports the invocation held, numbered from 1 in the order given.
        // "--device /dev/ttyUSB1 --device /dev/ttyUSB0" makes port 1 ttyUSB1 and port 2 ttyUSB0.
        invocation.ports.clear();
        for (const QString& device : devices) {
            if (device.isEmpty())
                return WrongCall{QStringLiteral("--device braucht einen Gerätenamen")};
            // The same device string given twice is refused.
            if (std::any_of(invocation.ports.cbegin(), invocation.ports.cend(),
                            [&](const Port& port) { return port.device == device; }))
                return WrongCall{QStringLiteral("Gerät doppelt angegeben: %1").arg(device)};
            invocation.ports.append(Port{int(invocation.ports.size()) + 1, device});
        }
    }
    // "auto" is found in any case, "AUTO" included. It must be the only --port value; it empties
    // the ports and sets findPort, and no number is checked after it.
    if (numbers.contains(QStringLiteral("auto"), Qt::CaseInsensitive)) {
        if (numbers.size() > 1)
            return WrongCall{QStringLiteral("--port auto steht allein")};
        invocation.ports.clear();
        invocation.findPort = true;
        return std::nullopt;
    }
    if (!numbers.isEmpty()) {
        // portmap::portNumbers yields either the numbers or a refusal text, which is passed on
        // unchanged.
        const std::variant<QList<int>, QString> chosen = portmap::portNumbers(numbers);
        if (const auto* wrong = std::get_if<QString>(&chosen))
            return WrongCall{*wrong};
        // The chosen numbers replace any earlier ports, each with an empty device name.
        invocation.ports.clear();
        for (int number : std::get<QList<int>>(chosen))
            invocation.ports.append(Port{number, QString()});
    }
    // With neither option given, invocation.ports keeps what it held before.
    return std::nullopt;
}

// Returns a refusal for the first option of the group that was given where it is not allowed,
// named by its first name: "--colour gilt nur für list".
std::optional<WrongCall> onlyFor(const QCommandLineParser& parser,
                                 const QList<const QCommandLineOption*>& options, bool allowed,
                                 const QString& commands) {
    for (const QCommandLineOption* option : options) {
        if (parser.isSet(*option) && !allowed)
            return WrongCall{
                QStringLiteral("--%1 gilt nur für %2").arg(option->names().first(), commands)};
    }
    return std::nullopt;
}

// A fixed identity belongs to one handset; numbers from the record's range
// are taken one per handset, on any number of ports.
std::optional<WrongCall> checkIdentityOptions(const QCommandLineParser& parser,
                                              const Options& options, Invocation& invocation) {
    // value is empty when --identity is not given, so next stays false.
    const QString given = parser.value(options.identity);
    const bool next = given == QLatin1String("next");
    // --option without next is refused, even beside a fixed identity.
    if (parser.isSet(options.option) && !next)
        return WrongCall{QStringLiteral("--option gilt nur mit --identity next")};
    if (next) {
        // The letter must be a single upper-case B, M or D; unlike range, "b" is refused here.
        static const QRegularExpression letter(QStringLiteral("^[BMD]$"));
        if (!parser.isSet(options.option))
            return WrongCall{QStringLiteral("--identity next braucht --option B, M oder D")};
        const QString option = parser.value(options.option);
        if (!letter.match(option).hasMatch())
            return WrongCall{
                QStringLiteral("Ungültiger Optionsbuchstabe: %1 (B, M oder D)").arg(option)};
        // next takes its numbers from the production record, so --no-record cannot go with it.
        if (parser.isSet(options.noRecord))
            return WrongCall{QStringLiteral(
                "--identity next nimmt die Nummern aus dem Produktionsprotokoll: nicht mit "
                "--no-record")};
        // Only numberedOption is set; identity stays unset, since the number is taken per handset.
        invocation.numberedOption = option.at(0);
        return std::nullopt;
    }
    if (!parser.isSet(options.identity))
        return std::nullopt;
    // The identity is KRN11, an option letter and six digits, like KRN11B000123.
    static const QRegularExpression identity(QStringLiteral("^KRN11[BMD][0-9]{6}$"));
    if (!identity.match(given).hasMatch())
        return WrongCall{QStringLiteral("Ungültige Kennung: %1 (Form KRN11B000123)").arg(given)};
    // More than one port is refused. With --port auto the ports were emptied, so this check passes
    // there.
    if (invocation.ports.size() > 1)
        return WrongCall{QStringLiteral("Eine Kennung gehört zu einem Gerät: --identity %1 nur "
                                        "mit einem Port (für mehrere --identity next --option "
                                        "B|M|D)")
                             .arg(given)};
    invocation.identity = given;
    return std::nullopt;
}

std::optional<WrongCall> checkListOptions(const QCommandLineParser& parser, const Options& options,
                                          Invocation& invocation) {
    if (parser.isSet(options.colour)) {
        // The number is written back with QString::number, so "04" is stored as "4".
        const std::optional<int> colour = wholeNumberIn(parser.value(options.colour), 1, 4);
        if (!colour)
            return WrongCall{
                QStringLiteral("Ungültige Farbe: %1 (1 bis 4)").arg(parser.value(options.colour))};
        invocation.colour = QString::number(*colour);
    }
    if (parser.isSet(options.time)) {
        // Only the range is checked here; the stored text comes from stations::normalisedTime.
        if (!wholeNumberIn(parser.value(options.time), 1, 20))
            return WrongCall{
                QStringLiteral("Ungültige Zeit: %1 (1 bis 20)").arg(parser.value(options.time))};
        invocation.time = stations::normalisedTime(parser.value(options.time));
    }
    return std::nullopt;
}

// A file or a server, as --record and --copy-to take it.
std::optional<WrongCall> takeLocation(const QCommandLineParser& parser,
                                      const QCommandLineOption& option,
                                      std::optional<record::Location>& location) {
    // An option not given leaves the location as it was.
    if (!parser.isSet(option))
        return std::nullopt;
    const QString given = parser.value(option);
    if (given.isEmpty())
        return WrongCall{QStringLiteral("--%1 braucht eine Datei oder eine Serveradresse")
                             .arg(option.names().first())};
    // parseLocation decides between a file and a server, and its refusal text is passed on.
    record::ParsedLocation parsed = record::parseLocation(given);
    if (!parsed.location)
        return WrongCall{parsed.refusal};
    location = parsed.location;
    return std::nullopt;
}

// The workbook holds the rows and their figures both, and is no CSV.
std::optional<WrongCall> takeWorkbook(const QCommandLineParser& parser, const Options& options,
                                      Invocation& invocation) {
    if (!parser.isSet(options.xlsx))
        return std::nullopt;
    // --xlsx cannot go with --csv or --summary.
    if (parser.isSet(options.csv) || parser.isSet(options.summary))
        return WrongCall{QStringLiteral(
            "--xlsx schreibt Zeilen und Zusammenfassung in die Arbeitsmappe: ohne --csv und "
            "--summary")};
    invocation.xlsx = parser.value(options.xlsx);
    // The value is checked after it is stored; "--xlsx=" gives an empty name and is refused.
    if (invocation.xlsx.isEmpty())
        return WrongCall{QStringLiteral("--xlsx braucht einen Dateinamen")};
    return std::nullopt;
}

std::optional<WrongCall> checkRecordsOptions(const QCommandLineParser& parser,
                                             const Options& options, Invocation& invocation) {
    // copyTo is taken first, so the conflicts below can test whether it was set.
    if (std::optional<WrongCall> wrong = takeLocation(parser, options.copyTo, invocation.copyTo))
        return wrong;
    // --copy-to copies every row, so it takes no filters and no output form.
    if (invocation.copyTo && (parser.isSet(options.serial) || parser.isSet(options.since) ||
                              parser.isSet(options.csv) || parser.isSet(options.summary)))
        return WrongCall{QStringLiteral("--copy-to kopiert alle Zeilen: ohne --serial, --since, "
                                        "--csv und --summary")};
    if (invocation.copyTo && parser.isSet(options.xlsx))
        return WrongCall{QStringLiteral("--copy-to und --xlsx schließen einander aus")};
    // --upgrade is refused with any other records option; --record is checked elsewhere and may go
    // with it.
    invocation.upgrade = parser.isSet(options.upgrade);
    if (invocation.upgrade &&
        (invocation.copyTo || parser.isSet(options.serial) || parser.isSet(options.since) ||
         parser.isSet(options.csv) || parser.isSet(options.summary) || parser.isSet(options.xlsx)))
        return WrongCall{QStringLiteral("--upgrade steht allein (mit --record)")};
    if (std::optional<WrongCall> wrong = takeWorkbook(parser, options, invocation))
        return wrong;
    // The serial is taken as given, and is empty when absent.
    invocation.serial = parser.value(options.serial);
    invocation.csv = parser.isSet(options.csv);
    invocation.summary = parser.isSet(options.summary);
    if (parser.isSet(options.since)) {
        // Only ISO dates in the JJJJ-MM-TT form count; an impossible day such as the 31st of a
        // 30-day month is invalid.
        const QDate since = QDate::fromString(parser.value(options.since), Qt::ISODate);
        if (!since.isValid())
            return WrongCall{QStringLiteral("Ungültiges Datum: %1 (Form JJJJ-MM-TT)")
                                 .arg(parser.value(options.since))};
        invocation.since = since;
    }
    return std::nullopt;
}

// The options that belong to some commands only.
std::optional<WrongCall> checkCommandOptions(const QCommandLineParser& parser,
                                             const Options& options, Invocation& invocation) {
    const Command command = invocation.command;
    const bool records = command == Command::Records;
    const bool ports = command == Command::Ports;
    // ports looks at every port and keeps no rows; a station's job names its
    // ports and its record.
    const bool station = command == Command::Station;
    // toHandsets covers every command except records, ports, station and range, which is to say
    // identify, read, write, diff, list and service.
    const bool toHandsets = !records && !ports && !station && command != Command::Range;
    // All groups are built before the loop and the first refusal in this order is returned, so
    // with two misplaced options the earlier group is the one named.
    for (const std::optional<WrongCall>& wrong :
         {onlyFor(parser, {&options.identity, &options.option, &options.noVerify},
                  command == Command::Write, QStringLiteral("write")),
          onlyFor(parser, {&options.colour, &options.time}, command == Command::List,
                  QStringLiteral("list")),
          onlyFor(parser,
                  {&options.serial, &options.since, &options.csv, &options.summary, &options.copyTo,
                   &options.xlsx, &options.upgrade},
                  records, QStringLiteral("records")),
          onlyFor(parser, {&options.probe}, ports, QStringLiteral("ports")),
          onlyFor(parser, {&options.port, &options.device}, toHandsets,
                  QStringLiteral("Befehle an Geräte")),
          onlyFor(parser, {&options.noRecord}, toHandsets, QStringLiteral("Befehle an Geräte")),
          onlyFor(parser, {&options.record}, !ports && !station,
                  QStringLiteral("Befehle an Geräte und records"))}) {
        if (wrong)
            return wrong;
    }
    // Checked after the command groups, so an option given to the wrong command is reported first.
    if (parser.isSet(options.record) && parser.isSet(options.noRecord))
        return WrongCall{QStringLiteral("--record und --no-record schließen einander aus")};
    if (std::optional<WrongCall> wrong = takeLocation(parser, options.record, invocation.record))
        return wrong;
    invocation.noRecord = parser.isSet(options.noRecord);
    // Verification is on unless --no-verify was given, which the check above allows only for
    // write.
    invocation.verify = !parser.isSet(options.noVerify);
    invocation.probe = parser.isSet(options.probe);
    if (std::optional<WrongCall> wrong = checkIdentityOptions(parser, options, invocation))
        return wrong;
    // read prints one parameter file, so more than one port from checkPortChoice is refused.
    if (invocation.ports.size() > 1 && command == Command::Read)
        return WrongCall{
            QStringLiteral("read liest nur ein Gerät: seine Ausgabe ist eine Parameterdatei")};
    if (std::optional<WrongCall> wrong = checkListOptions(parser, options, invocation))
        return wrong;
    // The records checks run for every command. For the others, onlyFor has already refused the
    // records options, so these find nothing set: serial stays empty and csv, summary and upgrade
    // stay false.
    return checkRecordsOptions(parser, options, invocation);
}

} // namespace

// Also used for the PIN word of "service register".
std::variant<QByteArray, WrongCall> checkedPin(const QString& pin) {
    if (!pinValid(pin))
        return WrongCall{QStringLiteral("Ungültige PIN (höchstens %1 Zeichen, keine Steuerzeichen)")
                             .arg(kLongestPin)};
    // Every character is at most 255 after pinValid, so toLatin1 keeps each one.
    return pin.toLatin1();
}

std::variant<Invocation, WrongCall> parseArguments(const QStringList& arguments) {
    const Options options;
    QCommandLineParser parser;
    parser.addOptions(options.all());
    // A program name is put in front, because parse treats the first word as one. parse fails on
    // unknown options and on missing or unexpected values.
    if (!parser.parse(QStringList{QStringLiteral("krn-pp")} + arguments))
        return parseError(parser);
    Invocation invocation;
    // Help comes before version and every other check, so "--help --version" gives help and the
    // command words are ignored.
    if (parser.isSet(options.help))
        return invocation;
    if (parser.isSet(options.version)) {
        invocation.command = Command::Version;
        return invocation;
    }
    // --verbose is taken for every command.
    invocation.verbose = parser.isSet(options.verbose);
    // The ports are settled before the command words are read, so the command checks can see how
    // many there are.
    if (std::optional<WrongCall> wrong = checkPortChoice(parser, options, invocation))
        return *wrong;
    std::variant<Invocation, WrongCall> parsed = command(invocation, parser.positionalArguments());
    // Options are checked only when the words made an Invocation; a WrongCall from the words is
    // returned as it is.
    if (auto* parsedInvocation = std::get_if<Invocation>(&parsed)) {
        if (std::optional<WrongCall> wrong =
                checkCommandOptions(parser, options, *parsedInvocation))
            return *wrong;
    }
    return parsed;
}

// The text printed for --help. The exit statuses it lists are set outside this file.
QString usage() {
    return QStringLiteral(
        "Aufruf: krn-pp [--port N[,N|N-M] ... | --port auto | --device GERÄT ...]\n"
        "              [--verbose] [--record DATEI|ADRESSE | --no-record]\n"
        "              BEFEHL [ARGUMENTE]\n"
        "\n"
        "Spricht mit KRN-11 an seriellen Schnittstellen, ohne Fenster; mit mehreren\n"
        "Schnittstellen mit allen zugleich.\n"
        "\n"
        "Befehle:\n"
        "  identify                    Kennung und Option des Geräts ausgeben\n"
        "  read                        Parametersatz lesen, als Parameterdatei ausgeben\n"
        "                              (nur ein Gerät)\n"
        "  write DATEI [--identity KRN11B000123 | --identity next --option B|M|D]\n"
        "              [--no-verify]   Parameter aus DATEI senden, mit der Kennung des\n"
        "                              Geräts (vorher gelesen), der angegebenen (nur ein\n"
        "                              Gerät) oder der nächsten freien Nummer aus dem\n"
        "                              Nummernbereich des Produktionsprotokolls, und zur\n"
        "                              Prüfung zurücklesen\n"
        "  diff DATEI                  Parameter des Geräts mit DATEI vergleichen\n"
        "  list DATEI [--colour 1..4] [--time 1..20]\n"
        "                              Basisstationsliste aus DATEI senden\n"
        "  service rest                Ruhestellung\n"
        "  service areas on|off        Test Bereiche ein/aus\n"
        "  service power on|off        DECT Stromversorgung ein/aus\n"
        "  service calibrate           Lagesensor kalibrieren, Wert ausgeben\n"
        "  service register PIN        DECT-Anmeldung mit PIN (\"-\": die PIN als erste\n"
        "                              Zeile der Standardeingabe; eine PIN unter den\n"
        "                              Argumenten sehen andere Benutzer des Rechners)\n"
        "  records [--serial KENNUNG] [--since JJJJ-MM-TT] [--csv] [--summary]\n"
        "                              das Produktionsprotokoll ausgeben, neueste zuletzt;\n"
        "                              mit --summary je Tag Läufe, Geräte, bestanden,\n"
        "                              fehlgeschlagen je Status und die Ausbeute im\n"
        "                              ersten Lauf\n"
        "  records [--serial KENNUNG] [--since JJJJ-MM-TT] --xlsx DATEI\n"
        "                              dieselben Zeilen und ihre Zahlen je Tag als\n"
        "                              Excel-Arbeitsmappe in DATEI (Blätter \"Protokoll\"\n"
        "                              und \"Zusammenfassung\", Zeiten in Ortszeit)\n"
        "  records --copy-to DATEI|ADRESSE\n"
        "                              die Zeilen, die dort noch fehlen, aus dem\n"
        "                              Produktionsprotokoll (Vorgabe oder --record) dorthin\n"
        "                              kopieren; ein zweiter Aufruf kopiert keine doppelt\n"
        "  records --upgrade --record ADRESSE\n"
        "                              Tabellen des Produktionsprotokolls auf dem Server\n"
        "                              anlegen oder auf diese Version bringen (als Besitzer\n"
        "                              der Datenbank)\n"
        "  range [B|M|D ERSTE-LETZTE]  den Nummernbereich einer Option setzen (Nummern 0\n"
        "                              bis 999999); ohne Argumente je gesetzter Option eine\n"
        "                              Zeile: Option, erste, letzte, vergeben, nächste\n"
        "  station AUFTRAG             als Station arbeiten, bis SIGINT oder SIGTERM:\n"
        "                              an jedem Port des Auftrags jedes eingelegte Gerät\n"
        "                              einmal beschreiben; je Gerät eine Zeile \"Port N:\n"
        "                              KENNUNG fertig\" oder \"... Fehler – GRUND\"\n"
        "  ports [--probe]             je Port (1 bis 16) eine Zeile, Felder durch\n"
        "                              Tabulatoren getrennt: Nummer, Gerät oder \"kein\n"
        "                              Gerät\", Hersteller, Produkt, Seriennummer des\n"
        "                              USB-Adapters; mit --probe dazu die Kennung des\n"
        "                              Geräts, das auf P? antwortet, oder warum keins;\n"
        "                              Status 0, was immer sich findet\n"
        "\n"
        "Optionen:\n"
        "  --port N        Schnittstelle N (1 bis 16, Vorgabe 1), Gerät aus KRN_PP_COM<N>\n"
        "                  oder das N-te serielle Gerät; Listen und Bereiche wie 1,3,5-8\n"
        "  --port auto     der eine Port, an dem ein Gerät auf P? antwortet (keiner oder\n"
        "                  mehrere: Status 5 mit der Liste)\n"
        "  --device GERÄT  das Gerät direkt, z. B. /dev/ttyUSB0; mehrmals für mehrere\n"
        "  --record DATEI|ADRESSE\n"
        "                  Produktionsprotokoll in DATEI statt\n"
        "                  ~/.local/share/KRN/produktion.sqlite, oder auf einem\n"
        "                  PostgreSQL-Server, ADRESSE postgresql://BENUTZER@RECHNER[:PORT]/DB\n"
        "                  (Passwort aus PGPASSWORD oder ~/.pgpass, nie in der Adresse).\n"
        "                  Ist der Server nicht erreichbar, bleibt das Gerät unberührt\n"
        "                  (Status 6); fällt er während des Laufs aus, kommt die Zeile in\n"
        "                  die Vorgabedatei, und records --copy-to bringt sie nachträglich\n"
        "                  zum Server\n"
        "  --no-record     kein Produktionsprotokoll\n"
        "  --verbose, -v   jeden Rahmen und jede Antwort auf der Standardfehlerausgabe\n"
        "  --help, -h      diese Hilfe\n"
        "  --version       die Version\n"
        "\n"
        "Exit-Status: 0 erledigt, 1 Gerät weicht von DATEI ab (diff), 2 falscher Aufruf,\n"
        "3 vom Gerät abgelehnt (NAK), 4 keine Antwort (Time-Out), 5 Schnittstellenfehler,\n"
        "6 ungültige Eingabedatei, Protokolldatei oder Protokollserver nicht erreichbar,\n"
        "7 unverständliche Antwort, 8 Ergebnis nicht geschrieben (Ausgabe voll oder zu),\n"
        "9 Gerät hält nicht, was gesendet wurde, 10 abgebrochen (SIGINT oder SIGTERM).\n"
        "Mit mehreren Geräten der höchste Status.\n");
}

} // namespace cli
