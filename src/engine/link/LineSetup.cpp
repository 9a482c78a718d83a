/*
 * Turns a link's settings into port configuration and outgoing frames. configureAndOpen sets the
 * port number, the baud line and the handshaking in that order, and opens the port only when every
 * earlier step succeeded. framed wraps a frame in the settings' start and end characters, which
 * are parsed from decimal text.
 */
#include "engine/link/LineSetup.h"

#include "engine/link/Wire.h"
#include "engine/platform/Numeric.h"

#include <optional>

namespace linesetup {
namespace {

// A framing character given as decimal text; empty means none.
std::optional<quint8> framingCharacter(const QString& code, ErrorResult& failure) {
    // Empty text means no character and is not a failure.
    if (code.isEmpty())
        return std::nullopt;
    const double value = numeric::value(code);
    // "256", "-1" or text that is not a number sets the error.
    if (!numeric::isNumeric(code) || value < 0 || value > 255) {
        failure =
            RuntimeError{errors::kInvalidProcedureCall,
                         QStringLiteral("Ungültiger Prozeduraufruf oder ungültiges Argument")};
        return std::nullopt;
    }
    return quint8(value);
}

} // namespace

ErrorResult configureAndOpen(MSComm& port, const LinkSettingsType& settings) {
    // PortIndex counts from zero, the port number from one: index 0 is port 1.
    if (ErrorResult failure = port.setCommPort(settings.PortIndex + 1))
        return failure;
    // An index outside the baud rate table gives a subscript error before the settings or the
    // handshaking are changed.
    const std::optional<QString> baudRate = baudRateSlot(settings.BaudIndex);
    if (!baudRate)
        return RuntimeError{errors::kSubscriptOutOfRange,
                            QStringLiteral("Index außerhalb des gültigen Bereichs")};
    if (ErrorResult failure = port.setSettings(*baudRate + QStringLiteral(",N,8,1")))
        return failure;
    if (ErrorResult failure = port.setHandshaking(0))
        return failure;
    return port.setPortOpen(true);
}

std::variant<QByteArray, RuntimeError> framed(const QByteArray& frame,
                                              const LinkSettingsType& settings) {
    // A frame already ending with ETX is taken as complete and is not wrapped, even when the
    // framing settings are invalid.
    if (frame.endsWith(wire::ETX))
        return frame;
    ErrorResult failure;
    const std::optional<quint8> start = framingCharacter(settings.StartChar, failure);
    // Both codes are parsed before the failure is looked at, so a bad code in either returns the
    // error and no frame.
    const std::optional<quint8> end = framingCharacter(settings.EndChar, failure);
    if (failure)
        return *failure;
    return wire::framed(frame, start, end);
}

} // namespace linesetup
