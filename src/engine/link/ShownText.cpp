/*
 * Rewrites text so that each C0 control character, DEL and each C1 control character appears as
 * its name in angle brackets, while every other character stays as it is. C0 names come from the
 * shared controlCharNames table, the C1 names from the local table. namedBytes widens each byte to
 * a Latin-1 character first, so bytes 0x80 to 0x9F land in the C1 range.
 */
#include "engine/link/ShownText.h"

#include "engine/link/Wire.h"

#include <QStringList>

namespace wire {
namespace {

constexpr char16_t kDelete = 0x7f;
constexpr char16_t kFirstC1 = 0x80;
constexpr char16_t kLastC1 = 0x9f;

const QStringList& c1Names() {
    static const QStringList names = {
        QStringLiteral("PAD"), QStringLiteral("HOP"),  QStringLiteral("BPH"),
        QStringLiteral("NBH"), QStringLiteral("IND"),  QStringLiteral("NEL"),
        QStringLiteral("SSA"), QStringLiteral("ESA"),  QStringLiteral("HTS"),
        QStringLiteral("HTJ"), QStringLiteral("VTS"),  QStringLiteral("PLD"),
        QStringLiteral("PLU"), QStringLiteral("RI"),   QStringLiteral("SS2"),
        QStringLiteral("SS3"), QStringLiteral("DCS"),  QStringLiteral("PU1"),
        QStringLiteral("PU2"), QStringLiteral("STS"),  QStringLiteral("CCH"),
        QStringLiteral("MW"),  QStringLiteral("SPA"),  QStringLiteral("EPA"),
        QStringLiteral("SOS"), QStringLiteral("SGCI"), QStringLiteral("SCI"),
        QStringLiteral("CSI"), QStringLiteral("ST"),   QStringLiteral("OSC"),
        QStringLiteral("PM"),  QStringLiteral("APC")};
    return names;
}

// The name of a control character, or nothing for a character shown as it is.
QString nameOf(char16_t c) {
    // Only codes below 0x20 reach the shared table, so its 33rd entry is never used here.
    if (c < 0x20)
        return controlCharNames().at(c);
    if (c == kDelete)
        return QStringLiteral("DEL");
    if (c >= kFirstC1 && c <= kLastC1)
        return c1Names().at(c - kFirstC1);
    return {};
}

} // namespace

QString shownText(QStringView text) {
    QString shown;
    shown.reserve(text.size());
    for (QChar c : text) {
        const QString name = nameOf(c.unicode());
        if (name.isEmpty())
            shown += c;
        else
            shown += u'<' + name + u'>';
    }
    return shown;
}

QString namedBytes(QByteArrayView bytes) {
    return shownText(QString::fromLatin1(bytes));
}

} // namespace wire
