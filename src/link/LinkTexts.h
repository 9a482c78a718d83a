#pragma once

#include <QString>

// Texts of the link that the windows and the command line both show, so a
// handset's refusal or silence reads the same wherever it is reported.
namespace linktexts {

inline QString transferTitle() {
    return QStringLiteral("Datenübertragung");
}

inline QString transferFailed() {
    return QStringLiteral("Fehler Datenübertragung");
}

inline QString timeOut() {
    return QStringLiteral("Fehler: Time-Out");
}

} // namespace linktexts
