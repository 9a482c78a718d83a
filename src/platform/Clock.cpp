/*
 * Gives the time of day as seconds since midnight, milliseconds as the fraction, and today's date
 * in the system locale's short form.
 */
#include "platform/Clock.h"

#include <QDate>
#include <QLocale>
#include <QTime>

namespace daytime {

float secondsSinceMidnight() {
    return float(QTime::currentTime().msecsSinceStartOfDay()) / 1000.0f;
}

QString shortDate() {
    return QLocale::system().toString(QDate::currentDate(), QLocale::ShortFormat);
}

} // namespace daytime
