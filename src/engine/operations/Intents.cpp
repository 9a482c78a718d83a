#include "engine/operations/Intents.h"

#include "engine/link/SentFrames.h"

namespace operations {

SendIntent serviceIntent(const service::Command& command) {
    SendIntent intent;
    intent.command = command.name;
    return intent;
}

SendIntent calibrationIntent() {
    SendIntent intent;
    intent.command = sentframes::calibrateCommand();
    return intent;
}

// The windows send it without a reply timer: it counts as sent once out.
SendIntent registrationIntent() {
    SendIntent intent;
    intent.command = sentframes::registerCommand();
    intent.awaitsNoReply = true;
    return intent;
}

SendIntent listIntent(const QString& colour, const QString& time, qsizetype lines,
                      const QString& file, const QString& fileSha256) {
    SendIntent intent;
    intent.command = sentframes::listCommand();
    intent.recordSent = sentframes::listRecordText(colour, time, lines);
    intent.file = file;
    intent.fileSha256 = fileSha256;
    return intent;
}

} // namespace operations
