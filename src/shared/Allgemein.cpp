/*
 * Keeps one shared Allgemein for the program and can reset it.
 */
#include "shared/Allgemein.h"

Allgemein& allgemein() {
    static Allgemein state;
    return state;
}

void resetAllgemein() {
    allgemein() = Allgemein{};
}
