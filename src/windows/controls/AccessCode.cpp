/*
 * Reads the manufacturer's access code from the user's settings on each call, so a changed setting
 * counts from the next call on.
 */
#include "windows/controls/AccessCode.h"

#include "engine/platform/Numeric.h"

#include <QSettings>

namespace accesscode {
namespace {

constexpr double kFactoryAccessCode = 47213;

} // namespace

double manufacturerAccessCode() {
    const QSettings settings(QStringLiteral("KRN"), QStringLiteral("KRN_PP"));
    const QString configured = settings.value(QStringLiteral("login/accessCode")).toString();
    // A stored value that numeric::isNumeric rejects falls back to the factory code, just as a
    // missing key does.
    return numeric::isNumeric(configured) ? numeric::value(configured) : kFactoryAccessCode;
}

} // namespace accesscode
