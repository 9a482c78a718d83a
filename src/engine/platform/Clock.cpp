#include "engine/platform/Clock.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QTime>

namespace daytime {

// The local time's offset from UTC, looked up afresh at each new minute:
// the lookup reads the time-zone settings every time, which cost a third of
// the work per received line, and offsets change on whole minutes only.
float secondsSinceMidnight() {
    constexpr qint64 kMinute = 60 * 1000;
    constexpr qint64 kDay = 24 * 60 * kMinute;
    static qint64 offset = 0;
    static qint64 validFrom = 0;
    static qint64 validUntil = 0;
    const qint64 utc = QDateTime::currentMSecsSinceEpoch();
    if (utc < validFrom || utc >= validUntil) {
        offset = qint64(QDateTime::currentDateTime().offsetFromUtc()) * 1000;
        validFrom = utc - utc % kMinute;
        validUntil = validFrom + kMinute;
    }
    const qint64 local = utc + offset;
    return float((local % kDay + kDay) % kDay) / 1000.0f;
}

QString shortDate() {
    return QLocale::system().toString(QDate::currentDate(), QLocale::ShortFormat);
}

} // namespace daytime
