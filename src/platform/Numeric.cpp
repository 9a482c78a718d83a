/*
 * Reads and writes numbers in user text. isNumeric says whether a whole trimmed text is one
 * number, value reads the number at the start of a text, and format writes one after a pattern.
 * The two readers share scanNumber, which takes an optional sign, ASCII digits with an optional
 * point, and an optional exponent. isNumeric accepts '.' or the locale's point, value accepts only
 * '.', and format writes the locale's point.
 */
#include "platform/Numeric.h"

#include <QLocale>

#include <cmath>

namespace numeric {
namespace {

bool isBlank(QChar c) {
    return c == u' ' || c == u'\t';
}

// Only the first character of the locale's point is used, and '.' stands in when the locale gives
// none.
QChar userDecimalPoint() {
    const QString point = QLocale::system().decimalPoint();
    return point.isEmpty() ? QChar(u'.') : point.front();
}

// Length of the number that starts at `from`, 0 when none does.
qsizetype scanNumber(const QString& text, qsizetype from, QChar decimalPoint) {
    qsizetype i = from;
    const qsizetype n = text.size();
    if (i < n && (text[i] == u'+' || text[i] == u'-'))
        ++i;
    qsizetype digits = 0;
    // Only ASCII digits count, so other Unicode digits end the number.
    while (i < n && text[i].isDigit() && text[i].unicode() < 128) {
        ++i;
        ++digits;
    }
    if (i < n && (text[i] == u'.' || text[i] == decimalPoint)) {
        qsizetype j = i + 1;
        qsizetype fraction = 0;
        while (j < n && text[j].isDigit() && text[j].unicode() < 128) {
            ++j;
            ++fraction;
        }
        // A point counts only with a digit on one side of it: "." alone scans as 0, while "5." and
        // ".5" each scan as 2.
        if (digits + fraction > 0) {
            digits += fraction;
            i = j;
        }
    }
    if (digits == 0)
        return 0;
    if (i < n && (text[i] == u'e' || text[i] == u'E')) {
        qsizetype j = i + 1;
        if (j < n && (text[j] == u'+' || text[j] == u'-'))
            ++j;
        const qsizetype exponentStart = j;
        while (j < n && text[j].isDigit() && text[j].unicode() < 128)
            ++j;
        // The exponent is taken only with at least one digit: "1e" scans as 1, "2E-3" as 4.
        if (j > exponentStart)
            i = j;
    }
    return i - from;
}

} // namespace

bool isNumeric(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return false;
    // The whole trimmed text must be the number: "12abc" is false, and " 1,5 " is true where the
    // locale's point is ','.
    return scanNumber(trimmed, 0, userDecimalPoint()) == trimmed.size();
}

double value(const QString& text) {
    QString compact;
    compact.reserve(text.size());
    // Spaces and tabs are dropped anywhere, so "1 234" reads as 1234.
    for (QChar c : text) {
        if (!isBlank(c))
            compact.append(c);
    }
    // The point here is '.' only, so "3,5" reads as 3; a text that starts with no number gives 0.
    const qsizetype length = scanNumber(compact, 0, u'.');
    if (length == 0)
        return 0.0;
    bool ok = false;
    const double result = compact.left(length).toDouble(&ok);
    // A result that is not finite, as from "1e999", gives 0.
    return ok && std::isfinite(result) ? result : 0.0;
}

QString format(double number, const QString& pattern) {
    const qsizetype point = pattern.indexOf(u'.');
    const QString integerPattern = point < 0 ? pattern : pattern.left(point);
    const QString fractionPattern = point < 0 ? QString() : pattern.mid(point + 1);
    // For the pattern "0.00" this gives 1 minimum integer digit, 2 maximum and 2 minimum fraction
    // digits, so 3.14159 becomes "3" + point + "14".
    const int minIntegerDigits = int(integerPattern.count(u'0'));
    const int maxFractionDigits = int(fractionPattern.size());
    const int minFractionDigits = int(fractionPattern.count(u'0'));

    if (!std::isfinite(number))
        number = 0.0;
    const double scale = std::pow(10.0, maxFractionDigits);
    const double rounded = std::round(std::fabs(number) * scale) / scale;
    // The sign follows the rounded value: -0.001 with "0.00" gives "0.00" with no minus.
    const bool negative = number < 0 && rounded != 0.0;

    QString digits = QString::number(rounded, 'f', maxFractionDigits);
    QString integerPart = digits;
    QString fractionPart;
    if (maxFractionDigits > 0) {
        const qsizetype dot = digits.indexOf(u'.');
        integerPart = digits.left(dot);
        fractionPart = digits.mid(dot + 1);
        while (fractionPart.size() > minFractionDigits && fractionPart.endsWith(u'0'))
            fractionPart.chop(1);
    }
    // With ".##" there is no integer '0', so 0.5 gives the digits "0.50", trimmed to "5", and the
    // lone "0" is dropped: the result is the point followed by "5".
    if (integerPart == QStringLiteral("0") && minIntegerDigits == 0)
        integerPart.clear();
    while (integerPart.size() < minIntegerDigits)
        integerPart.prepend(u'0');

    QString result = negative ? QStringLiteral("-") : QString();
    result += integerPart;
    if (!fractionPart.isEmpty())
        result += userDecimalPoint() + fractionPart;
    return result;
}

} // namespace numeric
