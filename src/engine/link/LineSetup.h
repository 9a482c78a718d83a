#pragma once

#include "engine/platform/MSComm.h"
#include "engine/platform/RuntimeError.h"
#include "engine/shared/Allgemein.h"

#include <QByteArray>

#include <variant>

// What a link's settings make of its port and its frames.
namespace linesetup {

// Port number, "baud,N,8,1" from the baud rate table, no handshaking; then
// the port opens.
ErrorResult configureAndOpen(MSComm& port, const LinkSettingsType& settings);

// `frame` between the settings' start and end characters (decimal codes,
// empty for none); a frame that ends with ETX goes out as it is. A code that
// is no character is an error, and the frame stays as it was.
std::variant<QByteArray, RuntimeError> framed(const QByteArray& frame,
                                              const LinkSettingsType& settings);

} // namespace linesetup
