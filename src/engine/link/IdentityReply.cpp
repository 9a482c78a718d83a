/*
 * Decides what a reply to "P?" holds. splitIdentityReply cuts the reply at the first comma after
 * its leading character into an identity and a parameter text, and judgeIdentityReply and
 * acceptedByWindows both build on that split. judgeIdentityReply checks the frame, the field
 * count, the identity, the two call numbers and the fixed tail, in that order. It returns the
 * first problem it finds as German text, with the offending field shown at most 40 characters
 * long. acceptedByWindows is the looser test: a minimum length, a comma and a "KRN" prefix.
 */
#include "engine/link/IdentityReply.h"

#include "engine/link/ShownText.h"
#include "engine/link/Wire.h"

#include <QList>

#include <algorithm>

namespace wire {

std::optional<IdentityReply> splitIdentityReply(const QByteArray& reply) {
    // Searching from index 1 skips the leading character, so a comma there does not end an empty
    // identity.
    const qsizetype comma = reply.indexOf(',', 1);
    if (comma < 0)
        return std::nullopt;
    IdentityReply split;
    split.identity = QString::fromLatin1(reply.mid(1, comma - 1));
    split.option = split.identity.mid(5, 1);
    split.serialNumber = split.identity.right(6);
    // The length drops the comma and the final character, and clamps at zero when the comma is
    // last: for "xAB,12y" (7 characters, comma at 3) the identity is "AB" and the text is 7 − 3 −
    // 2 = 2 characters, "12".
    split.paramReplyText = reply.mid(comma + 1, std::max<qsizetype>(reply.size() - comma - 2, 0));
    return split;
}

namespace {

constexpr qsizetype kFixedFieldsLength = 18;
constexpr qsizetype kLongestCallNumber = 22;

bool allOf(QByteArrayView text, bool (*allowed)(char)) {
    return std::all_of(text.begin(), text.end(), allowed);
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool isDiallingCharacter(char c) {
    return isDigit(c) || c == '+' || c == '*' || c == '#' || c == ' ';
}

// The field as the traffic box would show it, cut short when it is long.
QString shown(QByteArrayView field) {
    constexpr qsizetype kShownAtMost = 40;
    // Names the control characters of the first 40 bytes only; a field of 55 bytes shows those 40
    // followed by "… (55 Zeichen)".
    const QString text = namedBytes(field.first(std::min(field.size(), kShownAtMost)));
    return field.size() > kShownAtMost ? text + QStringLiteral("… (%1 Zeichen)").arg(field.size())
                                       : text;
}

bool identityValid(QByteArrayView identity) {
    // The size check leaves sliced(6) exactly six characters, all of which must be digits;
    // "KRN11B000123" passes, "KRN11X000123" fails on its sixth character.
    return identity.size() == 12 && identity.startsWith("KRN11") &&
           QByteArrayView("BMD").contains(identity[5]) && allOf(identity.sliced(6), isDigit);
}

std::optional<ReplyProblem> callNumberProblem(const char* key, QByteArrayView number) {
    // Length is judged before characters, so a long number with bad characters reports its length;
    // an empty number passes both checks.
    if (number.size() > kLongestCallNumber)
        return ReplyProblem{QStringLiteral("%1 hat %2 Zeichen (höchstens %3)")
                                .arg(QLatin1String(key))
                                .arg(number.size())
                                .arg(kLongestCallNumber)};
    if (!allOf(number, isDiallingCharacter))
        return ReplyProblem{
            QStringLiteral("%1 „%2“ ist keine Rufnummer").arg(QLatin1String(key), shown(number))};
    return std::nullopt;
}

} // namespace

std::variant<IdentityReply, ReplyProblem> judgeIdentityReply(const QByteArray& reply) {
    if (reply.size() < 2 || !reply.startsWith(STX) || !reply.endsWith(ETX))
        return ReplyProblem{QStringLiteral("kein Rahmen STX … ETX: %1").arg(shown(reply))};
    const QByteArrayView body = QByteArrayView(reply).sliced(1, reply.size() - 2);
    // Reports how many fields were found before the missing comma: no comma after the identity
    // gives 1, none after the first call number gives 2.
    const auto fieldsMissing = [body](int found) {
        return ReplyProblem{QStringLiteral("%1 statt 4 Felder: %2").arg(found).arg(shown(body))};
    };
    const std::optional<IdentityReply> split = splitIdentityReply(reply);
    if (!split)
        return fieldsMissing(1);
    // Framed, so the text after the identity is the rest of the body.
    const QByteArrayView rest = split->paramReplyText;
    QList<QByteArrayView> numbers;
    qsizetype start = 0;
    // Two more commas end the two call numbers; start is left just after the third comma, where
    // the fixed part begins.
    for (int field = 1; field < 3; ++field) {
        const qsizetype comma = rest.indexOf(',', start);
        if (comma < 0)
            return fieldsMissing(field + 1);
        numbers.append(rest.sliced(start, comma - start));
        start = comma + 1;
    }
    const QByteArray identity = split->identity.toLatin1();
    // The identity is judged only after the field count, so a reply short of fields reports that
    // even when its identity is wrong too.
    if (!identityValid(identity))
        return ReplyProblem{
            QStringLiteral("Kennung „%1“ ungültig (Form KRN11B000123)").arg(shown(identity))};
    for (const auto& [key, number] :
         {std::pair{"anr1", numbers.at(0)}, std::pair{"anr2", numbers.at(1)}}) {
        if (std::optional<ReplyProblem> problem = callNumberProblem(key, number))
            return *problem;
    }
    // Everything after the third comma, up to but not including ETX, must be exactly 18
    // characters.
    const QByteArrayView fixed = rest.sliced(start);
    if (fixed.size() != kFixedFieldsLength)
        return ReplyProblem{QStringLiteral("%1 statt %2 Zeichen nach der Rufnummer 2: %3")
                                .arg(fixed.size())
                                .arg(kFixedFieldsLength)
                                .arg(shown(fixed))};
    struct Number {
        const char* key;
        qsizetype at, width;
    };
    // Offsets into the 18-character part; characters 0–1 and 8–9 are not checked, and the first
    // non-digit field in table order is the one reported.
    for (const Number& number :
         {Number{"abt2", 2, 2}, Number{"abt3", 4, 2}, Number{"tsna", 6, 2}, Number{"feld", 10, 2},
          Number{"tlage", 12, 3}, Number{"truhe", 15, 3}}) {
        const QByteArrayView digits = fixed.sliced(number.at, number.width);
        if (!allOf(digits, isDigit))
            return ReplyProblem{QStringLiteral("%1 „%2“ ist keine Zahl")
                                    .arg(QLatin1String(number.key), shown(digits))};
    }
    return *split;
}

bool acceptedByWindows(const QByteArray& reply) {
    constexpr qsizetype kShortestIdentityReply = 10;
    const std::optional<IdentityReply> split = splitIdentityReply(reply);
    // Length counts the whole reply, frame characters included, and no STX, ETX or field count is
    // required: "xKRN,abcde" (10 characters) is taken.
    return reply.size() >= kShortestIdentityReply && split &&
           windowsTakeAsIdentity(split->identity);
}

bool windowsTakeAsIdentity(const QString& identity) {
    return identity.startsWith(QLatin1String("KRN"));
}

} // namespace wire
