#pragma once

#include "platform/RuntimeError.h"

// The message for a port that could not be set up or opened: the "Warnung"
// box for a port held elsewhere (8005), the numbered "Fehler: " box for
// anything else. Shared by InitCOM and the port settings dialog.
void reportPortFailure(const RuntimeError& error);
