#pragma once

#include <QString>

// Time of day and date as the tool shows and records them.
namespace daytime {

// Seconds since midnight, with fractions (single precision).
float secondsSinceMidnight();

// Today's date in the user's short date format.
QString shortDate();

} // namespace daytime
