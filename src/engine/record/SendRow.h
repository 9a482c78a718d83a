#pragma once

#include "engine/link/Exchange.h"
#include "engine/record/ExitCode.h"
#include "engine/record/Row.h"

#include <QByteArray>
#include <QString>

#include <optional>

// The row of a send to a handset, built alike by the window tool and by
// krn-pp, so both name a command, mask a PIN and rate an outcome the same.
namespace record {

// The program column of each.
inline const char* const kWindowProgram = "krn_pp";
inline const char* const kCommandLineProgram = "krn-pp";
inline const char* const kStationProgram = "krn_station";

// Where a send went: the port as the windows number it (from 1), its device
// and the serial number of its USB adapter.
struct SendPlace {
    int port = 0;
    QString device;
    QString adapterSerial;
};

// A row for a send beginning now: the command as krn-pp names it.
Row sendRow(const char* program, const QString& command, const SendPlace& place);

// A frame as the record keeps it: as the traffic box shows it, with a
// registration's PIN as a single "*" that tells not even its length. `pin`
// is the PIN when the sender knows it; without it, whatever stands between
// "AT ^ SOAC" and ",1" counts as the PIN.
QString recordSent(const QByteArray& frame, const std::optional<QByteArray>& pin = std::nullopt);

// How the send ended: the outcome's stored word and krn-pp's exit status.
void endRow(Row& row, const QString& outcome, ExitCode status, qint64 durationMs);
void endRow(Row& row, exchange::Outcome outcome, qint64 durationMs);

} // namespace record
