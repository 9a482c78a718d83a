#pragma once

#include <QString>

#include <functional>

namespace tracefile {

// "dect_", the short date, "_", the timer value rounded to whole seconds; no
// extension, no folder. Characters that a file name must not hold on Windows
// or Unix (\ / : * ? " < > | and control characters) become "-", so a date
// such as 12/5/25 gives dect_12-5-25_45678.
QString traceFileName(const QString& shortDate, double timerSeconds);

// `name`, or when a file of that name is already there (the trace switched
// on twice within a second), the name with "_2", "_3" ... behind it, so an
// earlier log is never emptied.
QString unusedName(const QString& name, const std::function<bool(const QString&)>& taken);

} // namespace tracefile
