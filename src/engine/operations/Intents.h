#pragma once

#include "engine/link/ServiceCommands.h"
#include "engine/operations/SendRun.h"
#include "engine/params/ParameterRecord.h"

#include <QString>

// The intents of the sends that change a handset, named and kept as krn-pp
// names and keeps them.
namespace operations {

// "write", "write --identity KRN11B000123" when the identity is named by
// whoever sends (krn-pp's --identity, the main window's serial number), and
// a station's job behind it: '(Auftrag "Linie 3")'.
QString writeCommand(const QString& identityNamed, const QString& job = {});
// A parameter set as it goes out, its identity in it; `readBack`: the set is
// read back and compared once acknowledged.
SendIntent writeIntent(const params::ParameterEntries& sent, const QString& command, bool readBack);
SendIntent serviceIntent(const service::Command& command);
SendIntent calibrationIntent();
SendIntent registrationIntent();
// A list from the file `file` (its name and the SHA-256 of its bytes).
SendIntent listIntent(const QString& colour, const QString& time, qsizetype lines,
                      const QString& file, const QString& fileSha256);

} // namespace operations
