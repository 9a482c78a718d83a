/*
 * Builds the SendIntent values that the send paths hand to SendRun. Each builder fills only the
 * fields its kind of send uses and leaves the rest at their defaults. Command names and record
 * text come from sentframes, so the record names each send the same way the sent frames do.
 */
#include "engine/operations/Intents.h"

#include "engine/link/SentFrames.h"

namespace operations {

// Each part is added only when non-empty: with no identity and no job the text is just the plain
// write command.
QString writeCommand(const QString& identityNamed, const QString& job) {
    QString text = sentframes::writeCommand();
    if (!identityNamed.isEmpty())
        text += QStringLiteral(" --identity ") + identityNamed;
    if (!job.isEmpty())
        text += QStringLiteral(" (Auftrag \"%1\")").arg(job);
    return text;
}

SendIntent writeIntent(const params::ParameterEntries& sent, const QString& command,
                       bool readBack) {
    SendIntent intent;
    intent.command = command;
    // The identity comes from the set itself, so a set with an empty snr leaves the handset's
    // identity as SendRun found it.
    intent.identityGiven = sent.snr;
    // Without readBack the optional stays empty, and SendRun ends the run on the reply itself
    // instead of waiting for a read-back.
    if (readBack)
        intent.readBack = sent;
    return intent;
}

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
    // Recorded in place of the frame, so the record keeps the list's head and line count, not its
    // data.
    intent.recordSent = sentframes::listRecordText(colour, time, lines);
    intent.file = file;
    intent.fileSha256 = fileSha256;
    return intent;
}

} // namespace operations
