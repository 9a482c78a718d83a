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

// An error without a message of its own, by its number.
inline QString errorNumber(int number) {
    return QStringLiteral("Fehler-Nr.: %1").arg(number);
}

inline QString timeOut() {
    return QStringLiteral("Fehler: Time-Out");
}

// What a send says once the handset has acknowledged it.
inline QString serialNumberSent() {
    return QStringLiteral("Seriennummer gesendet");
}

inline QString parametersSent() {
    return QStringLiteral("Parameter gesendet");
}

inline QString listSent() {
    return QStringLiteral("Liste gesendet");
}

inline QString registrationSent() {
    return QStringLiteral("Anmeldung gesendet");
}

// The calibration gave no value; krn-pp says why behind a ":".
inline QString calibrationFailed() {
    return QStringLiteral("Fehler Kalibrierung");
}

// An identity that names no KRN handset: a reply to "P?" the windows do not
// take, or a serial number entry without "KRN" in front.
inline QString noValidSerialNumber() {
    return QStringLiteral("Keine gültige Seriennummer");
}

inline QString portError() {
    return QStringLiteral("Schnittstellenfehler");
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
