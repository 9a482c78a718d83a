#pragma once

#include "engine/record/Row.h"

#include <QString>

// Rows and files the production record's tests share.

// A row with every field set, in forms that are easy to lose on the way to a
// file or a server: umlauts, both kinds of quotes, commas, line ends, blanks
// at the ends, a negative status, a duration beyond 32 bits.
record::Row fullRow();

// Removes the SQLite file at `path` with its WAL and shared-memory files, so
// the next open starts a new record.
void removeRecordFiles(const QString& path);
