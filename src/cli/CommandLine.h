#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <variant>

// The arguments of krn-pp taken apart and checked, before anything touches
// the port.
namespace cli {

enum class Command {
    Help,
    Version,
    Identify,
    Read,
    Write,
    List,
    Rest,
    Areas,
    Power,
    Calibrate,
    Register,
};

struct Invocation {
    Command command = Command::Help;
    int port = 1;
    QString device;   // empty: the device that port number maps to
    QString file;     // write, list
    QString identity; // write: empty means the handset's own, read first
    QString colour = QStringLiteral("1");
    QString time = QStringLiteral("01");
    bool on = false;                   // areas, power
    QByteArray pin;                    // register
    bool pinFromStandardInput = false; // "register -": the PIN is the first line of stdin
    bool verbose = false;
};

struct WrongCall {
    QString message; // German, one line
};

// `arguments` without the program name.
std::variant<Invocation, WrongCall> parseArguments(const QStringList& arguments);

// A PIN as typed (on the command line or as a line of standard input): at
// most 8 characters, none of them a control character.
std::variant<QByteArray, WrongCall> checkedPin(const QString& pin);

// The text of --help.
QString usage();

} // namespace cli
