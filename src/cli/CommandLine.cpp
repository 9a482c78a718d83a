/*
 * Turns krn-pp's arguments into an Invocation or a WrongCall with a one-line German message, in
 * two passes. collectOptions first splits the arguments into raw option values and plain words,
 * without checking any value. parseArguments then handles help and version, checks the port
 * choice, reads the command from the words, and last checks the options that belong to one
 * command. Each step returns at its first problem, so only one message is ever given. checkedPin
 * is shared with the reading of a PIN from standard input, and usage holds the help text.
 */
#include "cli/CommandLine.h"

#include "platform/PortMap.h"
#include "stations/ListRecord.h"

#include <QRegularExpression>

#include <map>
#include <optional>

namespace cli {
namespace {

// Matches the limit of 8 named in the help text and in the refusal message of checkedPin.
constexpr qsizetype kLongestPin = 8;

// Raw text as typed, still unchecked. `words` keeps the arguments that are not options, in their
// order. An option given twice keeps its last value.
struct Options {
    std::optional<QString> port, device, identity, colour, time;
    bool verbose = false, help = false, version = false;
    QStringList words;
};

// Bounds are inclusive, and text that toInt cannot read fully (empty, "3x") counts as no number.
// For example, "17" with 1 to 16 gives nothing.
std::optional<int> wholeNumberIn(const QString& text, int lowest, int highest) {
    bool isNumber = false;
    const int value = text.toInt(&isNumber);
    if (!isNumber || value < lowest || value > highest)
        return std::nullopt;
    return value;
}

// Options may stand anywhere, as "--name value" or "--name=value".
std::variant<Options, WrongCall> collectOptions(const QStringList& arguments) {
    Options options;
    // Member pointers let one branch below store every valued option.
    const std::map<QString, std::optional<QString> Options::*> valued = {
        {QStringLiteral("--port"), &Options::port},
        {QStringLiteral("--device"), &Options::device},
        {QStringLiteral("--identity"), &Options::identity},
        {QStringLiteral("--colour"), &Options::colour},
        {QStringLiteral("--time"), &Options::time},
    };
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        // A lone "-" is a word, so "service register -" reaches serviceCommand. Any other text
        // starting with '-', a negative number included, is taken as an option.
        if (!argument.startsWith(u'-') || argument == QLatin1String("-")) {
            options.words.append(argument);
            continue;
        }
        if (argument == QLatin1String("--help") || argument == QLatin1String("-h")) {
            options.help = true;
            continue;
        }
        if (argument == QLatin1String("--version")) {
            options.version = true;
            continue;
        }
        if (argument == QLatin1String("--verbose") || argument == QLatin1String("-v")) {
            options.verbose = true;
            continue;
        }
        // The name is the text before the first '='. "--port=3" gives "--port", and "--port" gives
        // itself.
        const QString name = argument.section(u'=', 0, 0);
        const auto option = valued.find(name);
        if (option == valued.end())
            return WrongCall{QStringLiteral("Unbekannte Option: %1").arg(name)};
        // Everything after the first '=' is the value, further '=' included. "--device=" gives an
        // empty value, which checkPortChoice refuses.
        if (argument.contains(u'=')) {
            options.*(option->second) = argument.section(u'=', 1);
        } else if (i + 1 < arguments.size()) {
            options.*(option->second) = arguments.at(++i);
        } else {
            return WrongCall{QStringLiteral("Option %1 braucht einen Wert").arg(name)};
        }
    }
    return options;
}

// Only the exact lowercase words count; "On" gives nothing.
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
    // The size is counted in UTF-16 units.
    if (pin.size() > kLongestPin)
        return false;
    // Allowing codes 32 to 255 only means that toLatin1 in checkedPin turns each character into
    // exactly one byte.
    return std::all_of(pin.cbegin(), pin.cend(),
                       [](QChar c) { return c.unicode() >= 32 && c.unicode() <= 255; });
}

// The words after "service".
std::variant<Invocation, WrongCall> serviceCommand(Invocation invocation,
                                                   const QStringList& words) {
    // value() gives an empty string when only "service" was typed, which the isEmpty check below
    // catches.
    const QString function = words.value(1);
    // The word count includes "service" itself. "service rest" takes 2 words, and "service power
    // on" or "service register 1234" take 3.
    const qsizetype argumentsWanted =
        function == QLatin1String("rest") || function == QLatin1String("calibrate") ? 2 : 3;
    if (function.isEmpty())
        return WrongCall{QStringLiteral(
            "service braucht eine Funktion: rest, areas, power, calibrate oder register")};
    if (function == QLatin1String("areas") || function == QLatin1String("power")) {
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
        if (words.size() < 3)
            return WrongCall{QStringLiteral("service register braucht eine PIN")};
        invocation.command = Command::Register;
        // The PIN is left empty here and read from standard input later.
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
    // The first surplus word is named. For "service rest now" that is "now".
    if (words.size() > argumentsWanted)
        return WrongCall{QStringLiteral("Zu viele Argumente: %1").arg(words.at(argumentsWanted))};
    return invocation;
}

std::variant<Invocation, WrongCall> command(Invocation invocation, const QStringList& words) {
    // With no words at all the name is empty, which is reported as a missing command.
    const QString name = words.value(0);
    qsizetype argumentsWanted = 1;
    if (name == QLatin1String("identify")) {
        invocation.command = Command::Identify;
    } else if (name == QLatin1String("read")) {
        invocation.command = Command::Read;
    } else if (name == QLatin1String("write") || name == QLatin1String("list")) {
        invocation.command = name == QLatin1String("write") ? Command::Write : Command::List;
        if (words.size() < 2)
            return WrongCall{QStringLiteral("%1 braucht eine Datei").arg(name)};
        invocation.file = words.at(1);
        argumentsWanted = 2;
    } else if (name == QLatin1String("service")) {
        // Returns at once, since serviceCommand checks its own word count.
        return serviceCommand(invocation, words);
    } else if (name.isEmpty()) {
        return WrongCall{QStringLiteral("Kein Befehl angegeben (krn-pp --help zeigt die Befehle)")};
    } else {
        return WrongCall{QStringLiteral("Unbekannter Befehl: %1").arg(name)};
    }
    if (words.size() > argumentsWanted)
        return WrongCall{QStringLiteral("Zu viele Argumente: %1").arg(words.at(argumentsWanted))};
    return invocation;
}

// Runs before the command is read, so a bad port is reported even when the command is also
// unknown. Without --port the invocation keeps port 1.
std::optional<WrongCall> checkPortChoice(const Options& options, Invocation& invocation) {
    if (options.port && options.device)
        return WrongCall{QStringLiteral("--port und --device schließen einander aus")};
    if (options.device) {
        if (options.device->isEmpty())
            return WrongCall{QStringLiteral("--device braucht einen Gerätenamen")};
        invocation.device = *options.device;
    }
    if (options.port) {
        // The upper bound comes from portmap::kHighestPort, so the check follows that constant.
        const std::optional<int> port = wholeNumberIn(*options.port, 1, portmap::kHighestPort);
        if (!port)
            return WrongCall{QStringLiteral("Ungültige Portnummer: %1 (1 bis %2)")
                                 .arg(*options.port)
                                 .arg(portmap::kHighestPort)};
        invocation.port = *port;
    }
    return std::nullopt;
}

// The options that belong to one command only.
std::optional<WrongCall> checkCommandOptions(const Options& options, Invocation& invocation) {
    if (options.identity) {
        if (invocation.command != Command::Write)
            return WrongCall{QStringLiteral("--identity gilt nur für write")};
        // The pattern is anchored: "KRN11", then one of B, M or D, then exactly six digits.
        static const QRegularExpression identity(QStringLiteral("^KRN11[BMD][0-9]{6}$"));
        if (!identity.match(*options.identity).hasMatch())
            return WrongCall{
                QStringLiteral("Ungültige Kennung: %1 (Form KRN11B000123)").arg(*options.identity)};
        invocation.identity = *options.identity;
    }
    // Checked before either value, so "--time 99" given with "read" is refused as the wrong
    // command, not as a bad time.
    if ((options.colour || options.time) && invocation.command != Command::List)
        return WrongCall{QStringLiteral("--colour und --time gelten nur für list")};
    if (options.colour) {
        const std::optional<int> colour = wholeNumberIn(*options.colour, 1, 4);
        if (!colour)
            return WrongCall{QStringLiteral("Ungültige Farbe: %1 (1 bis 4)").arg(*options.colour)};
        // The number is stored again as text, so "01" becomes "1".
        invocation.colour = QString::number(*colour);
    }
    if (options.time) {
        if (!wholeNumberIn(*options.time, 1, 20))
            return WrongCall{QStringLiteral("Ungültige Zeit: %1 (1 bis 20)").arg(*options.time)};
        // The checked text is passed on unchanged and normalisedTime sets its final form.
        invocation.time = stations::normalisedTime(*options.time);
    }
    return std::nullopt;
}

} // namespace

// Rejects the PIN before converting it, because toLatin1 would otherwise replace characters above
// 255 without notice.
std::variant<QByteArray, WrongCall> checkedPin(const QString& pin) {
    if (!pinValid(pin))
        return WrongCall{QStringLiteral("Ungültige PIN (höchstens %1 Zeichen, keine Steuerzeichen)")
                             .arg(kLongestPin)};
    return pin.toLatin1();
}

std::variant<Invocation, WrongCall> parseArguments(const QStringList& arguments) {
    // An unknown option or a missing value ends parsing before --help is looked at.
    const std::variant<Options, WrongCall> collected = collectOptions(arguments);
    if (const auto* wrong = std::get_if<WrongCall>(&collected))
        return *wrong;
    const Options& options = std::get<Options>(collected);
    Invocation invocation;
    // Help returns the default Invocation, whose command is Help. Because it comes first, it wins
    // over --version and over any mistake in the words or in the other options.
    if (options.help)
        return invocation;
    if (options.version) {
        invocation.command = Command::Version;
        return invocation;
    }
    invocation.verbose = options.verbose;
    if (std::optional<WrongCall> wrong = checkPortChoice(options, invocation))
        return *wrong;
    // The invocation passed on already holds verbose and the port choice, and command() copies
    // them into its result.
    std::variant<Invocation, WrongCall> parsed = command(invocation, options.words);
    if (auto* parsedInvocation = std::get_if<Invocation>(&parsed)) {
        // Runs only after a command was recognised, because each of these options depends on which
        // command it is.
        if (std::optional<WrongCall> wrong = checkCommandOptions(options, *parsedInvocation))
            return *wrong;
    }
    return parsed;
}

// The exit statuses listed here match the values of ExitCode.
QString usage() {
    return QStringLiteral(
        "Aufruf: krn-pp [--port N | --device GERÄT] [--verbose] BEFEHL [ARGUMENTE]\n"
        "\n"
        "Spricht mit einem KRN-11 an der seriellen Schnittstelle, ohne Fenster.\n"
        "\n"
        "Befehle:\n"
        "  identify                    Kennung und Option des Geräts ausgeben\n"
        "  read                        Parametersatz lesen, als Parameterdatei ausgeben\n"
        "  write DATEI [--identity KRN11B000123]\n"
        "                              Parameter aus DATEI senden, mit der Kennung des\n"
        "                              Geräts (vorher gelesen) oder der angegebenen\n"
        "  list DATEI [--colour 1..4] [--time 1..20]\n"
        "                              Basisstationsliste aus DATEI senden\n"
        "  service rest                Ruhestellung\n"
        "  service areas on|off        Test Bereiche ein/aus\n"
        "  service power on|off        DECT Stromversorgung ein/aus\n"
        "  service calibrate           Lagesensor kalibrieren, Wert ausgeben\n"
        "  service register PIN        DECT-Anmeldung mit PIN (\"-\": die PIN als erste\n"
        "                              Zeile der Standardeingabe; eine PIN unter den\n"
        "                              Argumenten sehen andere Benutzer des Rechners)\n"
        "\n"
        "Optionen:\n"
        "  --port N        Schnittstelle N (1 bis 16, Vorgabe 1), Gerät aus KRN_PP_COM<N>\n"
        "                  oder das N-te serielle Gerät\n"
        "  --device GERÄT  das Gerät direkt, z. B. /dev/ttyUSB0\n"
        "  --verbose, -v   den Datenverkehr auf der Standardfehlerausgabe zeigen\n"
        "  --help, -h      diese Hilfe\n"
        "  --version       die Version\n"
        "\n"
        "Exit-Status: 0 erledigt, 2 falscher Aufruf, 3 vom Gerät abgelehnt (NAK),\n"
        "4 keine Antwort (Time-Out), 5 Schnittstellenfehler, 6 ungültige Eingabedatei,\n"
        "7 unverständliche Antwort, 8 Ergebnis nicht geschrieben (Ausgabe voll oder zu).\n");
}

} // namespace cli
