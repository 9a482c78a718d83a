#pragma once

#include <QString>

// The runtime's text conversions that the windows rely on: numeric test,
// leading numeric value and "0"/"#" format patterns.
namespace numeric {

// True when the whole text, blanks around it allowed, reads as a number.
// An empty text is not numeric. Accepts an optional sign, digits with one
// decimal separator ('.' or the user's own) and an optional exponent.
bool isNumeric(const QString& text);

// The leading decimal number of the text (blanks anywhere are ignored),
// 0 when there is none.
double value(const QString& text);

// Formats with a pattern of '0' (digit always written) and '#' (digit written
// only when significant), optionally with one '.' for the decimal separator,
// which is written as the user's own. Rounds half away from zero; negative
// numbers get a leading minus sign.
QString format(double number, const QString& pattern);

} // namespace numeric
