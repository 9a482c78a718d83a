/*
 * Reads port selections given as comma lists of numbers and ranges, possibly spread over several
 * values, into one ordered list. Any malformed, out-of-range or reversed part, or any repeated
 * number, stops parsing with a German message.
 */
#include "engine/platform/PortNumbers.h"

#include "engine/platform/PortMap.h"

#include <QRegularExpression>

#include <optional>

namespace portmap {
namespace {

std::optional<int> portNumber(const QString& text) {
    bool isNumber = false;
    // An absent range end captures an empty text, and toInt fails on it. Numbers outside 1 to
    // kHighestPort are rejected as well.
    const int value = text.toInt(&isNumber);
    if (!isNumber || value < 1 || value > kHighestPort)
        return std::nullopt;
    return value;
}

} // namespace

std::variant<QList<int>, QString> portNumbers(const QStringList& values) {
    static const QRegularExpression range(QStringLiteral("^(\\d+)(?:-(\\d+))?$"));
    QList<int> numbers;
    for (const QString& value : values) {
        for (const QString& part : value.split(u',')) {
            // Only the ends of each comma part are trimmed, so "1 - 3" fails while " 1-3 " passes.
            const QRegularExpressionMatch match = range.match(part.trimmed());
            const auto first = portNumber(match.captured(1));
            const auto last = match.captured(2).isEmpty() ? first : portNumber(match.captured(2));
            // "5-3" is refused as reversed, and the message quotes the part as given.
            if (!match.hasMatch() || !first || !last || *last < *first)
                return QStringLiteral("Ungültige Portnummer: %1 (1 bis %2; Listen wie 1,3,5-8)")
                    .arg(part)
                    .arg(kHighestPort);
            for (int number = *first; number <= *last; ++number) {
                // Repeats are caught across values and overlapping ranges: "1-3" followed by "2"
                // fails on port 2.
                if (numbers.contains(number))
                    return QStringLiteral("Port %1 doppelt angegeben").arg(number);
                numbers.append(number);
            }
        }
    }
    return numbers;
}

} // namespace portmap
