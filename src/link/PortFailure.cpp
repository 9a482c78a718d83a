/*
 * Shows the box for a port that could not be set up or opened: a "Warnung" asking for another port
 * when it is already held, otherwise the error's description and number.
 */
#include "link/PortFailure.h"

#include "platform/Messages.h"

void reportPortFailure(const RuntimeError& error) {
    if (error.number == errors::kPortAlreadyOpen) {
        messages::show(QStringLiteral("Die gewählte Schnittstelle ist nicht verfügbar\r"
                                      "Bitte wählen Sie eine andere !"),
                       QStringLiteral("Warnung"));
        return;
    }
    messages::show(
        QStringLiteral("Fehler: %1\rFehlernummer:%2").arg(error.description).arg(error.number));
}
