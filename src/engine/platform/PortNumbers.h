#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <variant>

namespace portmap {

// Port numbers as krn-pp's --port and the station's job take them: a list of
// numbers and ranges, "1-4", "1,3,5-8", each from 1 to kHighestPort, none
// twice; several values read as one list. The numbers in the order given, or
// a German message about the first that cannot be taken.
std::variant<QList<int>, QString> portNumbers(const QStringList& values);

} // namespace portmap
