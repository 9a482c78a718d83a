# What a user installs: the window tool, the command line, the simulated
# handset, the desktop entry with its icon and the command line's man page.
# Tests, benchmarks and fuzz targets have no install rules and stay out.
# `cpack` turns this into a Debian package (scripts/package).
include(GNUInstallDirs)

set(KRN_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)

install(FILES ${KRN_PACKAGING_DIR}/krn_pp.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${KRN_PACKAGING_DIR}/krn_pp.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# configure_file re-runs this when the page changes, so the gzipped copy
# never lags behind its source.
set(KRN_MAN_PAGE ${PROJECT_BINARY_DIR}/packaging/krn-pp.1)
configure_file(${KRN_PACKAGING_DIR}/krn-pp.1.in ${KRN_MAN_PAGE} @ONLY)
file(ARCHIVE_CREATE OUTPUT ${KRN_MAN_PAGE}.gz PATHS ${KRN_MAN_PAGE}
     FORMAT raw COMPRESSION GZip COMPRESSION_LEVEL 9)
install(TARGETS krn_pp krn-pp krn-sim)
install(FILES ${KRN_MAN_PAGE}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# Debian package names take no '_'.
set(CPACK_PACKAGE_NAME krn-pp)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR KRN)
set(CPACK_PACKAGE_CONTACT "KRN_PP-Team")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Service- und Parametrierwerkzeug für das Notrufgerät KRN-11")
set(CPACK_PACKAGE_DESCRIPTION
    "KRN_PP liest und schreibt Kennung und Alarmparameter des Notrufgeräts
KRN-11 über eine serielle Schnittstelle, sendet ihm die Liste der bekannten
DECT-Basisstationen und führt die Servicefunktionen aus. Enthalten sind das
Fensterprogramm krn_pp, die Kommandozeile krn-pp und das simulierte Gerät
krn-sim zum Ausprobieren ohne Gerät.")
set(CPACK_GENERATOR DEB)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# dpkg-shlibdeps derives the Qt 6 runtime packages from the libraries the
# binaries link, so Depends follows the build instead of a hand-kept list.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt loads the SQLite driver of the production record at run time, so no
# binary names it and shlibdeps cannot find it; cpack adds the rest to it.
set(CPACK_DEBIAN_PACKAGE_DEPENDS libqt6sql6-sqlite)
# Qt's German texts for the file dialogs; the tool works without them.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS qt6-translations-l10n)
include(CPack)
