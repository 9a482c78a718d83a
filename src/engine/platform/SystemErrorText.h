#pragma once

#include <QString>

// What a failed system call means, in the user's language: for files that
// cannot be created or written and for an output that takes nothing more.
namespace systemerrors {

// The German text for an errno value; the number itself for one not known.
QString text(int errorNumber);

} // namespace systemerrors
