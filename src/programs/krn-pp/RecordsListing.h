#pragma once

#include "engine/record/ExitCode.h"
#include "engine/session/Invocation.h"
#include "programs/krn-pp/ConsoleResults.h"

#include <cstdio>

// krn-pp records: the rows of the production record the filter selects,
// oldest first, as lines to read or as RFC 4180 CSV for other tools; or,
// with --summary, their figures per day; or, with --xlsx, both as a workbook.
ExitCode printRecords(const session::Invocation& invocation, StreamOutput& out, std::FILE* err);

// krn-pp records --copy-to: the rows the target lacks, from the record given
// or the default file; says how many.
ExitCode copyRecords(const session::Invocation& invocation, StreamOutput& out, std::FILE* err);

// krn-pp records --upgrade: makes or migrates the layout as the database's
// owner; says which version it now has.
ExitCode upgradeRecord(const session::Invocation& invocation, StreamOutput& out, std::FILE* err);

// krn-pp range: sets the range of an option, or lists a line per option set,
// its fields separated by tabs: option, first, last, numbers taken, the next
// free number ("aufgebraucht" when there is none).
ExitCode numberRanges(const session::Invocation& invocation, StreamOutput& out, std::FILE* err);
