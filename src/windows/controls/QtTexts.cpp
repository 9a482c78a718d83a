/*
 * Loads Qt's German base translation and installs it on the application, which owns the translator
 * as its parent.
 */
#include "windows/controls/QtTexts.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace qttexts {

bool useGerman() {
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(QLocale(QLocale::German, QLocale::Germany), QStringLiteral("qtbase"),
                          QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        // A translator that failed to load is deleted rather than installed, so nothing changes.
        delete translator;
        return false;
    }
    // The result is that of installTranslator.
    return QCoreApplication::installTranslator(translator);
}

} // namespace qttexts
