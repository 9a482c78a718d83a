// krn-sim: a simulated KRN-11 handset on a pseudo-terminal, for the tests and
// for trying the tool without a handset.

#include "CaughtSignals.h"
#include "HandsetLine.h"
#include "PseudoTerminal.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <optional>

namespace {

// Everything parseOptions gathers from the command line: the handset's answers, the line's timing
// and noise, the cradle behaviour and an optional link path.
struct SimulatorOptions {
    HandsetSettings handset;
    LineSettings line;
    CradleSettings cradle;
    QString linkPath;
};

// The bounds are inclusive, and text that toInt cannot read, such as "12x" or a number beyond int,
// also yields nullopt; for --delay, "600000" passes and "600001" does not.
std::optional<int> boundedNumber(const QString& text, int lowest, int highest) {
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok || value < lowest || value > highest)
        return std::nullopt;
    return value;
}

// Only the ASCII digits 0 to 9 count, one to six of them: "42" passes and is padded later, while
// "", "1234567" and "12a" are refused.
bool isSerialNumber(const QString& text) {
    return !text.isEmpty() && text.size() <= 6 &&
           std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

// Every refusal goes to stderr with the program name, so stdout carries only the device path and
// the cradle lines.
void complain(const QString& message) {
    std::fprintf(stderr, "krn-sim: %s\n", qPrintable(message));
}

// Returns nullopt after one complaint for the first bad value; --help and unknown options are
// handled by process itself, which ends the program.
std::optional<SimulatorOptions> parseOptions(const QCoreApplication& application) {
    const QCommandLineOption optionLetter(
        QStringLiteral("option"),
        QStringLiteral("Option letter of the identity: B, M or D (default B)."),
        QStringLiteral("B|M|D"), QStringLiteral("B"));
    // The default "123" is padded to 000123 when the identity is built.
    const QCommandLineOption serialNumber(
        QStringLiteral("serial"),
        QStringLiteral("Serial number of the identity, up to six digits (default 000123)."),
        QStringLiteral("NNNNNN"), QStringLiteral("123"));
    const QCommandLineOption calibration(
        QStringLiteral("calibration"),
        QStringLiteral("Value returned by the position-sensor calibration, 0-255 (default 60)."),
        QStringLiteral("N"), QStringLiteral("60"));
    const QCommandLineOption refuse(
        QStringLiteral("nak"),
        QStringLiteral("Refuse every command with STX NAK ETX; \"P?\" is still answered."));
    // Combined with --nak this refuses every frame, as the help text says.
    const QCommandLineOption refuseIdentity(
        QStringLiteral("nak-identity"),
        QStringLiteral("Refuse \"P?\" with STX NAK ETX (with --nak: refuse every frame)."));
    const QCommandLineOption silent(QStringLiteral("silent"), QStringLiteral("Never answer."));
    const QCommandLineOption delay(QStringLiteral("delay"),
                                   QStringLiteral("Answer after MS milliseconds."),
                                   QStringLiteral("MS"), QStringLiteral("0"));
    // No default, so isSet tells whether a line rate was asked for at all.
    const QCommandLineOption baud(
        QStringLiteral("baud"),
        QStringLiteral(
            "Keep to an N-baud line (8N1, 10 bits a character): answer no sooner than "
            "the request would have taken to arrive, and send replies at that rate. Not with "
            "--fragment."),
        QStringLiteral("N"));
    const QCommandLineOption fragment(
        QStringLiteral("fragment"),
        QStringLiteral("Send every reply one byte at a time, a few milliseconds apart."));
    const QCommandLineOption garbage(
        QStringLiteral("garbage"),
        QStringLiteral("Send noise bytes (NUL and high bytes among them) before every reply."));
    const QCommandLineOption badIdentity(
        QStringLiteral("bad-identity"),
        QStringLiteral("Answer \"P?\" with an identity starting XYZ."));
    const QCommandLineOption shortReply(
        QStringLiteral("short-reply"),
        QStringLiteral("Answer \"P?\" with 9 characters ending in ETX."));
    const QCommandLineOption traceRate(
        QStringLiteral("trace-rate"),
        QStringLiteral("Trace lines per second while the trace is on (default 5)."),
        QStringLiteral("N"), QStringLiteral("5"));
    // SEED has no default; isSet decides whether chaos is on.
    const QCommandLineOption chaos(
        QStringLiteral("chaos"),
        QStringLiteral("Answer every frame in a way picked from SEED and the frame's number: "
                       "correctly, not at all, refused, oddly framed, with noise, byte by byte, "
                       "flooded, wrong, or by hanging up (closing the device and ending)."),
        QStringLiteral("SEED"));
    const QCommandLineOption link(
        QStringLiteral("link"),
        QStringLiteral("Also make PATH a symbolic link to the device, removed at exit."),
        QStringLiteral("PATH"));
    // Read into CradleSettings::startTakenOut; the device exists from the start either way.
    const QCommandLineOption absent(
        QStringLiteral("absent"),
        QStringLiteral("Start with the handset taken out of its cradle: the device is there, "
                       "nothing answers until SIGUSR2 places the handset."));
    const QCommandLineOption nextSerial(
        QStringLiteral("next-serial"),
        QStringLiteral("Each placing after the first is a handset with the serial number one "
                       "above the last (999999 is followed by 000000)."));
    const QCommandLineOption verbose(QStringLiteral("verbose"),
                                     QStringLiteral("Log received frames and replies to stderr."));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Simulated KRN-11 handset. Opens a pseudo-terminal, prints its device path as the "
        "first line on stdout and answers the tool's frames like a handset until SIGTERM or "
        "SIGINT. Point the tool at it with KRN_PP_COM1=<device path>.\n"
        "SIGUSR1 takes the handset out of its cradle (the device stays, every byte is read "
        "and nothing is answered), SIGUSR2 places a new handset, started afresh from the "
        "options. Each change is one line on stdout after the device path: \"taken out\" "
        "or \"placed <identity>\"; a signal that changes nothing prints nothing."));
    parser.addHelpOption();
    parser.addOptions({optionLetter, serialNumber, calibration, refuse, refuseIdentity, silent,
                       delay, baud, fragment, garbage, badIdentity, shortReply, traceRate, chaos,
                       link, absent, nextSerial, verbose});
    parser.process(application);

    SimulatorOptions options;
    const QString letter = parser.value(optionLetter);
    // Exactly one letter, and only B, M or D; "BM" or "b" are refused.
    if (letter.size() != 1 || !QStringLiteral("BMD").contains(letter)) {
        complain(QStringLiteral("--option must be B, M or D"));
        return std::nullopt;
    }
    const QString serial = parser.value(serialNumber);
    if (!isSerialNumber(serial)) {
        complain(QStringLiteral("--serial must be one to six digits"));
        return std::nullopt;
    }
    // All three are read before any is checked, so one message covers the three ranges.
    const auto calibrationValue = boundedNumber(parser.value(calibration), 0, 255);
    const auto delayMs = boundedNumber(parser.value(delay), 0, 600'000);
    const auto linesPerSecond = boundedNumber(parser.value(traceRate), 1, 1000);
    if (!calibrationValue || !delayMs || !linesPerSecond) {
        complain(
            QStringLiteral("--calibration takes 0-255, --delay 0-600000, --trace-rate 1-1000"));
        return std::nullopt;
    }

    // For --option M and --serial 42 the identity becomes KRN11M000042.
    options.handset.identity =
        "KRN11" + letter.toLatin1() + serial.rightJustified(6, u'0').toLatin1();
    options.handset.calibration = quint8(*calibrationValue);
    options.handset.refuseCommands = parser.isSet(refuse);
    options.handset.refuseIdentity = parser.isSet(refuseIdentity);
    options.handset.silent = parser.isSet(silent);
    options.handset.badIdentity = parser.isSet(badIdentity);
    options.handset.shortIdentityReply = parser.isSet(shortReply);
    options.line.replyDelay = std::chrono::milliseconds(*delayMs);
    if (parser.isSet(baud)) {
        // Out of range or not a number leaves baudRate empty, which is refused just below.
        options.line.baudRate = boundedNumber(parser.value(baud), 50, 1'000'000);
        if (!options.line.baudRate) {
            complain(QStringLiteral("--baud takes 50-1000000"));
            return std::nullopt;
        }
        // Byte by byte is a pace of its own.
        if (parser.isSet(fragment)) {
            complain(QStringLiteral("--baud and --fragment exclude each other"));
            return std::nullopt;
        }
    }
    options.line.fragmentReplies = parser.isSet(fragment);
    options.line.garbageBeforeReplies = parser.isSet(garbage);
    // Integer division: the default 5 lines a second gives 200 ms, 3 gives 333 ms and 1000 gives 1
    // ms.
    options.line.traceInterval = std::chrono::milliseconds(1000 / *linesPerSecond);
    if (parser.isSet(chaos)) {
        bool ok = false;
        // Read in base 10 into the full unsigned 64-bit range.
        options.line.chaosSeed = parser.value(chaos).toULongLong(&ok);
        if (!ok) {
            complain(QStringLiteral("--chaos takes a whole number from 0 to 2^64-1"));
            return std::nullopt;
        }
    }
    options.line.verbose = parser.isSet(verbose);
    options.cradle.startTakenOut = parser.isSet(absent);
    options.cradle.nextSerialOnPlacing = parser.isSet(nextSerial);
    // Empty when --link is absent; main then makes no link.
    options.linkPath = parser.value(link);
    return options;
}

// The flush matters because stdout on a pipe is fully buffered, and a test reading line by line
// would otherwise wait for output that has been printed but not yet sent.
void printLine(const QByteArray& line) {
    std::printf("%s\n", line.constData());
    std::fflush(stdout);
}

// SIGUSR1 and SIGUSR2 move the handset; any other signal, in main SIGINT or SIGTERM, ends the
// event loop so the destructors run.
void actOnSignal(HandsetLine& line, int signal) {
    if (signal == SIGUSR1)
        line.takeOut();
    else if (signal == SIGUSR2)
        line.place();
    else
        QCoreApplication::quit();
}

} // namespace

// The order matters: options first so bad input creates no device, then the terminal, the link,
// signal catching, the line and its connections, and only then the device path. Objects are
// destroyed in reverse, so the line goes before the link and the link before the terminal.
int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("krn-sim"));

    const auto options = parseOptions(application);
    if (!options)
        return EXIT_FAILURE;

    // The terminal owns the master descriptor; the line only borrows it.
    PseudoTerminal terminal;
    if (!terminal.isOpen()) {
        complain(QStringLiteral("cannot open a pseudo-terminal: ") + terminal.errorString());
        return EXIT_FAILURE;
    }
    // Held in an optional so the link exists only when asked for, declared after the terminal so
    // it is removed before the terminal closes.
    std::optional<DeviceLink> deviceLink;
    if (!options->linkPath.isEmpty()) {
        deviceLink.emplace(options->linkPath, terminal.devicePath());
        if (!deviceLink->isCreated()) {
            complain(deviceLink->errorString());
            return EXIT_FAILURE;
        }
    }

    // Caught before the device path is printed: a test may signal as soon
    // as it has read it.
    const CaughtSignals caughtSignals{SIGINT, SIGTERM, SIGUSR1, SIGUSR2};
    // The options are passed in as settings, and every later placing starts again from these.
    HandsetLine line(terminal.masterDescriptor(), options->handset, options->line, options->cradle);
    // With the line as context, the connection ends together with the line.
    QObject::connect(&caughtSignals, &CaughtSignals::caught, &line,
                     [&line](int signal) { actOnSignal(line, signal); });
    QObject::connect(&line, &HandsetLine::takenOut, &line,
                     [] { printLine(QByteArrayLiteral("taken out")); });
    QObject::connect(&line, &HandsetLine::placed, &line,
                     [](const QByteArray& identity) { printLine("placed " + identity); });
    // A hang-up closes the master, so whoever holds the device sees it disappear, then ends with
    // success, since a chaos hang-up is an expected way to finish.
    QObject::connect(&line, &HandsetLine::hangUpWanted, &application, [&terminal] {
        terminal.hangUp();
        QCoreApplication::exit(EXIT_SUCCESS);
    });

    // Printed only now, so a test that signals as soon as it reads this line finds the handlers
    // and connections in place.
    printLine(terminal.devicePath().toLocal8Bit());
    return application.exec();
}
