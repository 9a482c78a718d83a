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

// A click on a sender while the tool waits for the handset's reply.
inline QString waitingForHandset() {
    return QStringLiteral("Nicht gesendet: Warten auf Antwort des Geräts");
}

// A click on a sender while a list record still leaves the port.
inline QString listStillGoingOut() {
    return QStringLiteral("Nicht gesendet: Liste wird noch gesendet");
}

} // namespace linktexts
