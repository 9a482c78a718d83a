#include "engine/link/PortFailure.h"

PortFailureMessage portFailureMessage(const RuntimeError& error) {
    if (error.number == errors::kPortAlreadyOpen)
        return {QStringLiteral("Die gewählte Schnittstelle ist nicht verfügbar\r"
                               "Bitte wählen Sie eine andere !"),
                QStringLiteral("Warnung")};
    return {QStringLiteral("Fehler: %1\rFehlernummer:%2").arg(error.description).arg(error.number),
            QString()};
}
