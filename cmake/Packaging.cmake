# What a user installs: the window tool, the station window, the command
# line, the simulated handset, their desktop entries with the icon and the
# man pages.
# Tests, benchmarks and fuzz targets have no install rules and stay out.
# `cpack` turns this into a Debian package (scripts/package).
include(GNUInstallDirs)

set(KRN_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)

install(FILES ${KRN_PACKAGING_DIR}/krn_pp.desktop ${KRN_PACKAGING_DIR}/krn_station.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${KRN_PACKAGING_DIR}/krn_pp.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# configure_file re-runs this when a page changes, so the gzipped copies never
# lag behind their sources. gzip -n leaves out the time, so the package does
# not change with every build.
function(krn_gzipped source destination)
    get_filename_component(name ${source} NAME_WE)
    get_filename_component(extension ${source} EXT)
    string(REGEX REPLACE "\\.in$" "" extension ${extension})
    set(configured ${PROJECT_BINARY_DIR}/packaging/${name}${extension})
    configure_file(${source} ${configured} @ONLY)
    execute_process(COMMAND gzip -9nc ${configured} OUTPUT_FILE ${configured}.gz
                    COMMAND_ERROR_IS_FATAL ANY)
    install(FILES ${configured}.gz DESTINATION ${destination})
endfunction()

foreach(page krn-pp.1 krn_pp.1 krn_station.1 krn-sim.1)
    krn_gzipped(${KRN_PACKAGING_DIR}/${page}.in ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
# A native package's changelog and the copyright, where Debian looks for them.
krn_gzipped(${KRN_PACKAGING_DIR}/changelog.in ${CMAKE_INSTALL_DATAROOTDIR}/doc/krn-pp)
install(FILES ${KRN_PACKAGING_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/krn-pp)
install(TARGETS krn_pp krn_station krn-pp krn-sim)
# The station as a service, one instance per job; Debian keeps package units
# in /lib.
install(FILES ${KRN_PACKAGING_DIR}/krn-pp-station@.service DESTINATION /lib/systemd/system)
# Private to krn_pp, which looks for it there relative to itself.
install(TARGETS krn_pp_protokoll LIBRARY DESTINATION ${KRN_MODULE_INSTALL_DIR})

# Debian package names take no '_'.
set(CPACK_PACKAGE_NAME krn-pp)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR KRN)
set(CPACK_PACKAGE_CONTACT "KRN_PP-Team <krn-pp@krn-service.de>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Service- und Parametrierwerkzeug für das Notrufgerät KRN-11")
set(CPACK_PACKAGE_DESCRIPTION
    "KRN_PP liest und schreibt Kennung und Alarmparameter des Notrufgeräts
KRN-11 über eine serielle Schnittstelle, sendet ihm die Liste der bekannten
DECT-Basisstationen und führt die Servicefunktionen aus. Enthalten sind das
Fensterprogramm krn_pp, die Programmierstation krn_station, die
Kommandozeile krn-pp und das simulierte Gerät krn-sim zum Ausprobieren ohne
Gerät.")
set(CPACK_GENERATOR DEB)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# dpkg-shlibdeps derives the Qt 6 runtime packages from the libraries the
# binaries link, so Depends follows the build instead of a hand-kept list.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt loads the drivers of the production record (SQLite for a station's file,
# PostgreSQL for a line's server) at run time, so no binary names them and
# shlibdeps cannot find them; cpack adds the rest to these. libxlsxwriter4,
# which writes the workbook, is named too: the quality office's export must
# not hang on what shlibdeps happens to find.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6sql6-sqlite, libqt6sql6-psql, libxlsxwriter4")
# Qt's German texts for the file dialogs; the tool works without them.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS qt6-translations-l10n)
include(CPack)
