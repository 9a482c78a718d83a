/*
 * Maps an errno value to a short German text for messages about files and outputs. Values with the
 * same meaning for the user, such as EACCES and EPERM or EMFILE and ENFILE, share one text.
 */
#include "engine/platform/SystemErrorText.h"

#include <cerrno>

namespace systemerrors {

QString text(int errorNumber) {
    switch (errorNumber) {
    case EACCES:
    case EPERM:
        return QStringLiteral("keine Berechtigung");
    case ENOENT:
        return QStringLiteral("Datei oder Ordner nicht vorhanden");
    case ENOSPC:
        return QStringLiteral("kein Platz mehr auf dem Datenträger");
    case EDQUOT:
        return QStringLiteral("Speicherkontingent erschöpft");
    case EROFS:
        return QStringLiteral("Datenträger nur lesbar");
    case EISDIR:
        return QStringLiteral("ist ein Ordner");
    case ENOTDIR:
        return QStringLiteral("ein Teil des Pfades ist kein Ordner");
    case ENAMETOOLONG:
        return QStringLiteral("Name zu lang");
    case EMFILE:
    case ENFILE:
        return QStringLiteral("zu viele offene Dateien");
    case EBADF:
        return QStringLiteral("Ausgabe geschlossen");
    case EPIPE:
        return QStringLiteral("Empfänger der Ausgabe beendet");
    case EIO:
        return QStringLiteral("Ein-/Ausgabefehler");
    case EFBIG:
        return QStringLiteral("Datei zu groß");
    default:
        // Any other value, say 110, gives "Systemfehler 110", so the number still reaches the
        // user.
        return QStringLiteral("Systemfehler %1").arg(errorNumber);
    }
}

} // namespace systemerrors
