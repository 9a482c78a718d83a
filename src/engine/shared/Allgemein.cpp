/*
 * Holds the shared window state as one static Allgemein with a reset for tests, plus the baud rate
 * list that fills its table and backs the default link settings.
 */
#include "engine/shared/Allgemein.h"

namespace {

const QStringList& baudRates() {
    static const QStringList rates = {
        QStringLiteral("110"),   QStringLiteral("300"),   QStringLiteral("600"),
        QStringLiteral("1200"),  QStringLiteral("2400"),  QStringLiteral("4800"),
        QStringLiteral("9600"),  QStringLiteral("19200"), QStringLiteral("28800"),
        QStringLiteral("57600"), QStringLiteral("115200")};
    return rates;
}

} // namespace

Allgemein& allgemein() {
    static Allgemein state;
    return state;
}

void resetAllgemein() {
    allgemein() = Allgemein{};
}

void fillLookupTables(Allgemein& state) {
    const QStringList& rates = baudRates();
    for (qsizetype i = 0; i < rates.size(); ++i)
        state.BaudRateTable[i] = rates[i];
}

std::optional<QString> baudRateSlot(int index) {
    if (index < 0 || index >= kBaudRateSlots)
        return std::nullopt;
    // Slots 11 to 20 exist but hold no rate, so value() gives an empty text there; -1 or 21 give
    // nothing.
    return baudRates().value(index);
}

int baudRateOf(const LinkSettingsType& settings) {
    // An index past the list gives an empty text, which toInt turns into 0.
    return baudRates().value(settings.BaudIndex).toInt();
}

LinkSettingsType defaultLinkSettings() {
    LinkSettingsType settings;
    // Index 5 is "4800"; EndChar holds the character code as decimal text.
    settings.BaudIndex = 5;
    settings.PortIndex = 0;
    settings.EndChar = QStringLiteral("13");
    return settings;
}
