#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Where a production run happened and what it sent: for the rows of the
// production record.
namespace record {

QString hostName();

// The name of the account the process runs as; the environment's USER or
// LOGNAME only when the system knows no name for it (a container's bare uid).
QString userName();

// The SHA-256 of the file's bytes as 64 lower-case hex digits; nothing when
// the file cannot be read.
std::optional<QString> fileSha256(const QString& path);
// The same for bytes already read, so a hash and what was read from a file
// cannot come from two different versions of it.
QString bytesSha256(const QByteArray& bytes);

} // namespace record
