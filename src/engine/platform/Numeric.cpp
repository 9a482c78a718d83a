/*
 * Converts between text and numbers. isNumeric and value share one scanner that measures a leading
 * number made of an optional sign, ASCII digits, one separator and an optional exponent. isNumeric
 * requires the scan to cover the whole trimmed text. value first strips every blank, then reads
 * the scanned part as a double. format turns a '0'/'#' pattern into digit counts and rounds the
 * magnitude to whole units of the last fraction digit. It then writes those digits, trims the
 * optional zeros, pads the integer part and puts in the system locale's decimal point, which is
 * read once and cached.
 */
#include "engine/platform/Numeric.h"

#include <QLocale>

#include <cmath>
#include <iterator>

namespace numeric {
namespace {

// Only space and tab count as blanks here, so a newline inside the text still ends the number in
// value.
bool isBlank(QChar c) {
    return c == u' ' || c == u'\t';
}

// Looked up once: the system locale is read when the program starts, and
// asking QLocale for it costs more than formatting a number.
QChar userDecimalPoint() {
    // The static is set up once, on first use. An empty separator from the locale falls back to
    // '.'.
    static const QChar point = [] {
        const QString text = QLocale::system().decimalPoint();
        return text.isEmpty() ? QChar(u'.') : text.front();
    }();
    return point;
}

// Length of the number that starts at `from`, 0 when none does.
qsizetype scanNumber(const QString& text, qsizetype from, QChar decimalPoint) {
    qsizetype i = from;
    const qsizetype n = text.size();
    if (i < n && (text[i] == u'+' || text[i] == u'-'))
        ++i;
    qsizetype digits = 0;
    // The unicode() < 128 test keeps digits to ASCII, because QChar::isDigit also accepts digits
    // of other scripts.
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
        // A separator counts only with a digit on one side or the other: "5." scans as length 2
        // and ".5" as length 2, but "." and "+." give 0.
        if (digits + fraction > 0) {
            digits += fraction;
            i = j;
        }
    }
    // A sign with no digits is no number: "-" gives 0.
    if (digits == 0)
        return 0;
    if (i < n && (text[i] == u'e' || text[i] == u'E')) {
        qsizetype j = i + 1;
        if (j < n && (text[j] == u'+' || text[j] == u'-'))
            ++j;
        const qsizetype exponentStart = j;
        while (j < n && text[j].isDigit() && text[j].unicode() < 128)
            ++j;
        // The exponent is taken only with at least one digit, so "1e" scans as length 1 and
        // isNumeric("1e") is false.
        if (j > exponentStart)
            i = j;
    }
    return i - from;
}

} // namespace

bool isNumeric(const QString& text) {
    // trimmed() strips any whitespace at the ends. Whitespace inside the text stops the scan and
    // makes the text non-numeric.
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return false;
    // "12abc" scans 2 of its 5 characters, so it is not numeric.
    return scanNumber(trimmed, 0, userDecimalPoint()) == trimmed.size();
}

double value(const QString& text) {
    QString compact;
    // Blanks go first, wherever they are: " 1 2.5" becomes "12.5" and reads as 12.5.
    compact.reserve(text.size());
    for (QChar c : text) {
        if (!isBlank(c))
            compact.append(c);
    }
    // Unlike isNumeric, only '.' separates here, so "1,5" reads as 1 under any locale.
    const qsizetype length = scanNumber(compact, 0, u'.');
    if (length == 0)
        return 0.0;
    bool ok = false;
    const double result = compact.left(length).toDouble(&ok);
    // A conversion that fails or comes out infinite, as with "1e999", yields 0.
    return ok && std::isfinite(result) ? result : 0.0;
}

namespace {

struct FormatPattern {
    int minIntegerDigits = 0;
    int maxFractionDigits = 0;
    int minFractionDigits = 0;
};

// Only the first '.' opens the fraction. After it every character, '#', '0' or any other, adds to
// the maximum and only '0' to the minimum. Before it only '0' counts. "#0.0#" gives 1 integer
// digit, 2 fraction digits at most, 1 at least.
FormatPattern parsePattern(const QString& pattern) {
    FormatPattern parsed;
    bool inFraction = false;
    for (const QChar c : pattern) {
        if (c == u'.' && !inFraction) {
            inFraction = true;
        } else if (inFraction) {
            ++parsed.maxFractionDigits;
            if (c == u'0')
                ++parsed.minFractionDigits;
        } else if (c == u'0') {
            ++parsed.minIntegerDigits;
        }
    }
    return parsed;
}

// Powers of ten up to 1e15 are exact doubles, the same values std::pow gives.
constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                   1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
constexpr int kMaxTableDigits = 15;

// Below this many units of the last digit, the double nearest to
// units / 10^digits prints back as exactly those digits, so the digits can be
// written from the integer instead of converting the double.
constexpr double kExactUnits = 1e15;

// The rounded number's digits as QString::number(rounded, 'f', fractionDigits)
// writes them.
QString roundedDigits(double units, double scale, int fractionDigits) {
    // At 1e15 units and above, the double is converted directly instead of being written from the
    // integer.
    if (units >= kExactUnits)
        return QString::number(units / scale, 'f', fractionDigits);
    // Below 1e15 units the integer fits in quint64. At most 15 digits, a dot and one extra zero
    // fit in the 24 slots, which are filled from the end backwards.
    auto whole = quint64(units);
    char16_t buffer[24];
    char16_t* end = std::end(buffer);
    char16_t* begin = end;
    // Fraction digits are written first, lowest first: 12345 units with 2 digits gives "45", then
    // ".", then "123", which makes "123.45".
    for (int written = 0; written < fractionDigits; ++written) {
        *--begin = char16_t(u'0' + whole % 10);
        whole /= 10;
    }
    if (fractionDigits > 0)
        *--begin = u'.';
    // The do-while writes at least one integer digit: 5 units with 2 digits becomes "0.05".
    do {
        *--begin = char16_t(u'0' + whole % 10);
        whole /= 10;
    } while (whole > 0);
    return QString(reinterpret_cast<const QChar*>(begin), end - begin);
}

} // namespace

QString format(double number, const QString& pattern) {
    const FormatPattern parsed = parsePattern(pattern);
    const int maxFractionDigits = parsed.maxFractionDigits;

    if (!std::isfinite(number))
        number = 0.0;
    const double scale = maxFractionDigits <= kMaxTableDigits ? kPowersOfTen[maxFractionDigits]
                                                              : std::pow(10.0, maxFractionDigits);
    // Rounding the magnitude rounds half away from zero, and the sign is added back later: -2.5
    // with "0" gives 3 units and "-3".
    const double units = std::round(std::fabs(number) * scale);
    // The minus sign appears only if something nonzero is left: -0.004 with "0.00" rounds to 0
    // units and prints with no sign.
    const bool negative = number < 0 && units != 0.0;

    const QString digits = maxFractionDigits <= kMaxTableDigits
                               ? roundedDigits(units, scale, maxFractionDigits)
                               : QString::number(units / scale, 'f', maxFractionDigits);
    QStringView integerPart = digits;
    QStringView fractionPart;
    if (maxFractionDigits > 0) {
        // A dot is always present here, since both ways of writing give exactly maxFractionDigits
        // fraction digits.
        const qsizetype dot = digits.indexOf(u'.');
        integerPart = integerPart.left(dot);
        fractionPart = QStringView(digits).mid(dot + 1);
        // Trailing zeros go only down to the '0' count: 1.50 with "0.##" gives "1.5", and 2 gives
        // "2" with no separator.
        while (fractionPart.size() > parsed.minFractionDigits && fractionPart.endsWith(u'0'))
            fractionPart.chop(1);
    }
    // With no '0' before the dot, a zero integer part disappears: 0.5 with "#.#" gives ".5", and 0
    // with "#" gives an empty text.
    if (integerPart == u"0" && parsed.minIntegerDigits == 0)
        integerPart = {};

    QString result;
    result.reserve(parsed.minIntegerDigits + digits.size() + 2);
    if (negative)
        result += u'-';
    // Zeros pad the integer part up to the '0' count, so 7 with "000" gives "007". Longer integer
    // parts are never cut.
    for (qsizetype padding = parsed.minIntegerDigits - integerPart.size(); padding > 0; --padding)
        result += u'0';
    result += integerPart;
    if (!fractionPart.isEmpty()) {
        result += userDecimalPoint();
        result += fractionPart;
    }
    return result;
}

} // namespace numeric
