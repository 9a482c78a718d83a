#pragma once

#include "engine/session/Invocation.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

// The arguments of krn-pp taken apart and checked, before anything touches
// a port or the production record.
namespace cli {

struct WrongCall {
    QString message; // German, one line
};

// `arguments` without the program name.
std::variant<session::Invocation, WrongCall> parseArguments(const QStringList& arguments);

// A PIN as typed (on the command line or as a line of standard input): at
// most 8 characters, none of them a control character.
std::variant<QByteArray, WrongCall> checkedPin(const QString& pin);

// The text of --help.
QString usage();

} // namespace cli
