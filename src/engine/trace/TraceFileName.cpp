/*
 * Turns a date and a timer value into a trace log name, and finds a free variant of a name by
 * appending a counter.
 */
#include "engine/trace/TraceFileName.h"

#include "engine/platform/Numeric.h"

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

QString unusedName(const QString& name, const std::function<bool(const QString&)>& taken) {
    QString candidate = name;
    // Each try is the plain name plus the next number, never stacked on the last try: name_2, then
    // name_3, not name_2_3.
    for (int suffix = 2; taken(candidate); ++suffix)
        candidate = name + u'_' + QString::number(suffix);
    return candidate;
}

} // namespace tracefile
