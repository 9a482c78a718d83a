/*
 * Turns an error that setting up or opening a port met into the text and title of a message box,
 * and the number of an error a send met into what the transfer box says and whether the send ends.
 */
#include "engine/link/PortFailure.h"

#include "engine/link/LinkTexts.h"

PortFailureMessage portFailureMessage(const RuntimeError& error) {
    if (error.number == errors::kPortAlreadyOpen)
        return {QStringLiteral("Die gewählte Schnittstelle ist nicht verfügbar\r"
                               "Bitte wählen Sie eine andere !"),
                QStringLiteral("Warnung")};
    return {QStringLiteral("Fehler: %1\rFehlernummer:%2").arg(error.description).arg(error.number),
            QString()};
}

SendErrorMessage sendErrorMessage(int number) {
    switch (number) {
    case errors::kHardwareNotAvailable:
        return {QStringLiteral("Schnittstelle nicht verfügbar !"), true};
    case errors::kPortAlreadyOpen:
        // An already open port shows no box and does not end the send.
        return {std::nullopt, false};
    case errors::kPortNotOpen:
        return {QStringLiteral("Fehler: Keine Verbindung zur Matrix"), false};
    default:
        return {linktexts::errorNumber(number), false};
    }
}
