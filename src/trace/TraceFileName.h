#pragma once

#include <QString>

namespace tracefile {

// "dect_", the short date, "_", the timer value rounded to whole seconds; no
// extension, no folder. Characters that a file name must not hold on Windows
// or Unix (\ / : * ? " < > | and control characters) become "-", so a date
// such as 12/5/25 gives dect_12-5-25_45678.
QString traceFileName(const QString& shortDate, double timerSeconds);

} // namespace tracefile
