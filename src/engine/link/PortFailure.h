#pragma once

#include "engine/platform/RuntimeError.h"

#include <QString>

// The message for a port that could not be set up or opened: the "Warnung"
// box for a port held elsewhere (8005), the numbered "Fehler: " box for
// anything else. Shared by InitCOM and the port settings dialog.
struct PortFailureMessage {
    QString text;
    QString title; // empty: the application title
};

PortFailureMessage portFailureMessage(const RuntimeError& error);
