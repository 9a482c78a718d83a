/*
 * Reads the record's location from the user's settings, key record/location, trimmed; an empty or
 * missing value falls back to ProductionRecord::defaultPath().
 */
#include "engine/record/RecordSettings.h"

#include "engine/record/ProductionRecord.h"

#include <QSettings>

namespace recordsettings {

QString location() {
    const QSettings settings(QStringLiteral("KRN"), QStringLiteral("KRN_PP"));
    const QString configured =
        settings.value(QStringLiteral("record/location")).toString().trimmed();
    return configured.isEmpty() ? record::ProductionRecord::defaultPath() : configured;
}

} // namespace recordsettings
