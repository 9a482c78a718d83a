/*
 * Builds the record row of one send and fills it in once the send has ended. sendRow starts it
 * with the program, the command and the place. recordSent turns the sent frame into stored text
 * with a registration's PIN masked.
 */
#include "engine/record/SendRow.h"

#include "engine/link/ServiceCommands.h"
#include "engine/link/ShownText.h"

namespace record {

Row sendRow(const char* program, const QString& command, const SendPlace& place) {
    Row row = startRow(QLatin1String(program), command);
    row.port = place.port;
    row.device = place.device;
    row.adapterSerial = place.adapterSerial;
    return row;
}

QString recordSent(const QByteArray& frame, const std::optional<QByteArray>& pin) {
    // With a known PIN only that PIN is replaced by "*". Otherwise the frame goes to the helper
    // that masks without knowing it.
    const QByteArray kept = pin ? service::registrationWithPinAs(frame, *pin, "*")
                                : service::registrationWithoutPin(frame);
    return wire::namedBytes(kept);
}

void endRow(Row& row, const QString& outcome, ExitCode status, qint64 durationMs) {
    row.outcome = outcome;
    row.status = int(status);
    row.durationMs = durationMs;
}

void endRow(Row& row, exchange::Outcome outcome, qint64 durationMs) {
    // The stored word and the exit status both come from the same outcome, so the two always
    // agree.
    endRow(row, QLatin1String(exchange::outcomeName(outcome)), exitCodeOf(outcome), durationMs);
}

} // namespace record
