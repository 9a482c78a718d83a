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

} // namespace record
