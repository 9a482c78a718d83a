#pragma once

#include <QDateTime>
#include <QString>

// One row of the production record: one handset in one run of the window tool
// or of krn-pp, so the line can say afterwards which handset got which set.
namespace record {

struct Row {
    // Made with the row and kept when rows are copied between databases, so a
    // copy never counts a run twice.
    QString id;
    // UTC, milliseconds.
    QDateTime time;
    QString host;
    QString user;
    // "krn_pp" (the windows) or "krn-pp".
    QString program;
    // "write", "list", "service rest", "Senden (Parameter)" ...
    QString command;
    int port = 0;
    QString device;
    // Empty when the port is no USB adapter or it tells no serial number.
    QString adapterSerial;
    // "KRN11B000123"; empty when unknown.
    QString identityBefore;
    QString identityAfter;
    // The parameter file's name and the SHA-256 of its bytes in hex; empty when
    // the run sent no file.
    QString file;
    QString fileSha256;
    // What went to the handset as wire::logLine() shows it. Stored as given:
    // the caller masks the registration PIN.
    QString recordSent;
    // "Acknowledged", "NoReply", "Verified", "Differs" ...
    QString outcome;
    int status = 0;
    qint64 durationMs = 0;
    // A run that can change a handset is kept in two rows, each only ever
    // added: a begun row before the first frame that can change it, and a
    // completion row that names the begun row here. Empty in a begun row and
    // in a run kept in one row.
    QString begunId;
    bool begun = false;

    friend bool operator==(const Row&, const Row&) = default;
};

// The stored form of a row's time: UTC, ISO 8601 with milliseconds,
// "2026-12-13T08:15:02.123Z". Of one width, so the texts sort as the times do.
QString timeText(const QDateTime& time);
// The time such a text names; an invalid QDateTime for text that is no ISO
// 8601 time.
QDateTime timeFromText(const QString& text);

// A row for a run that starts now: a fresh id, the current time, this machine
// and its user. The caller fills in the rest as the run goes.
Row startRow(const QString& program, const QString& command);

// The begun row of a run: `run` as it stands, marked as begun.
Row begunRow(const Row& run);
// The completion of the begun row `begun`: `run` with an id of its own and
// the begun row's id and time, so the run sorts where it began.
Row completionRow(const Row& begun, const Row& run);

// The outcome as the windows and the workbook show it, in German
// ("Acknowledged": "Bestätigt"); an outcome it does not know as stored. The
// record, the CSV and krn-pp keep the stored words, which scripts match.
QString outcomeShown(const QString& outcome);

// How a run reads whose begun row has no completion: the process was killed,
// the machine went down, or the run is still going on.
inline constexpr int kInterruptedStatus = 10;
inline const char* const kInterruptedOutcome = "Interrupted";

// The model of every identity the line gives ("KRN11" in "KRN11B000123").
inline const char* const kModel = "KRN11";

} // namespace record
