#pragma once

#include "engine/platform/RuntimeError.h"

#include <QString>

#include <optional>

// The message for a port that could not be set up or opened: the "Warnung"
// box for a port held elsewhere (8005), the numbered "Fehler: " box for
// anything else. Shared by InitCOM and the port settings dialog.
struct PortFailureMessage {
    QString text;
    QString title; // empty: the application title
};

PortFailureMessage portFailureMessage(const RuntimeError& error);

// What the "Datenübertragung" box says of an error a send met, if anything,
// and whether the send ends there: only a port that is not there stops it.
struct SendErrorMessage {
    std::optional<QString> text;
    bool stops = false;
};

SendErrorMessage sendErrorMessage(int number);
