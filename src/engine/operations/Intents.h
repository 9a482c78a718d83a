#pragma once

#include "engine/link/ServiceCommands.h"
#include "engine/operations/SendRun.h"

#include <QString>

// The intents of the sends that change a handset, named and kept as krn-pp
// names and keeps them.
namespace operations {

SendIntent serviceIntent(const service::Command& command);
SendIntent calibrationIntent();
SendIntent registrationIntent();
// A list from the file `file` (its name and the SHA-256 of its bytes).
SendIntent listIntent(const QString& colour, const QString& time, qsizetype lines,
                      const QString& file, const QString& fileSha256);

} // namespace operations
