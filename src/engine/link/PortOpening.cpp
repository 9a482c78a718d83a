/*
 * Opens the link's port from its stored settings and frames outgoing bytes, turning each failure
 * into a message box through the link's feedback. Failures of a send go through tellSendError,
 * which keeps the error's number for the caller and asks the send error table whether the send
 * ends. readyToSend clears that number first, so afterwards it belongs to this send alone.
 */
#include "engine/link/PortOpening.h"

#include "engine/link/LineSetup.h"
#include "engine/link/LinkTexts.h"
#include "engine/link/PortFailure.h"

#include <variant>

ErrorResult PortOpening::open() {
    return linesetup::configureAndOpen(port_, settings_);
}

bool PortOpening::openTelling() {
    if (ErrorResult failure = open()) {
        tellOpenFailure(*failure);
        return false;
    }
    return true;
}

void PortOpening::tellOpenFailure(const RuntimeError& error) {
    const PortFailureMessage message = portFailureMessage(error);
    feedback_.show(message.text, message.title);
}

bool PortOpening::readyToSend() {
    // Cleared so the check below sees only an error this call met.
    lastErrorNumber_ = 0;
    if (!port_.PortOpen()) {
        if (ErrorResult failure = port_.setPortOpen(true)) {
            // Only a closed port is opened here, so "already open" means
            // another program holds the device: it is not available.
            if (failure->number == errors::kPortAlreadyOpen)
                failure->number = errors::kHardwareNotAvailable;
            if (tellSendError(*failure))
                return false;
        }
    }
    // The send error table lets a not-open error go on, so the send ends here instead, with a
    // second box after the table's.
    if (lastErrorNumber_ == errors::kPortNotOpen) {
        feedback_.show(QStringLiteral("Fehler: Keine Verbindung zum Gerät"),
                       linktexts::transferTitle());
        return false;
    }
    return true;
}

QByteArray PortOpening::framed(const QByteArray& frame) {
    std::variant<QByteArray, RuntimeError> framed = linesetup::framed(frame, settings_);
    if (const auto* failure = std::get_if<RuntimeError>(&framed)) {
        tellSendError(*failure);
        // The framing error is told but never ends the send: the caller gets the bytes unframed.
        return frame;
    }
    return std::get<QByteArray>(std::move(framed));
}

bool PortOpening::tellSendError(const RuntimeError& error) {
    lastErrorNumber_ = error.number;
    const SendErrorMessage message = sendErrorMessage(error.number);
    if (message.text)
        feedback_.show(*message.text, linktexts::transferTitle());
    return message.stops;
}
