/*
 * Builds a trace file name from a date text and a timer value, replacing each character a file
 * name may not hold with "-".
 */
#include "trace/TraceFileName.h"

#include "platform/Numeric.h"

#include <QStringView>

namespace tracefile {
namespace {

bool allowedInFileName(QChar c) {
    return c.unicode() >= 32 && !QStringView(u"\\/:*?\"<>|").contains(c);
}

} // namespace

QString traceFileName(const QString& shortDate, double timerSeconds) {
    QString date = shortDate;
    for (QChar& c : date) {
        if (!allowedInFileName(c))
            c = u'-';
    }
    return QStringLiteral("dect_") + date + u'_' +
           numeric::format(timerSeconds, QStringLiteral("0"));
}

} // namespace tracefile
