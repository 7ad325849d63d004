# Installs the program with its desktop entry and icon, and describes the
# Debian package `cpack -G DEB` builds. Developer tools are not installed.
include(GNUInstallDirs)

install(TARGETS vantro RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${VANTRO_ROOT}/resources/vantro.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${VANTRO_ROOT}/resources/vantro.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${VANTRO_ROOT}/resources/vantro.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/64x64/apps)

set(CPACK_PACKAGE_NAME vantro)
set(CPACK_PACKAGE_VENDOR "Kesto")
set(CPACK_PACKAGE_CONTACT "vantro developers <vantro@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Lists the IPv4 network endpoints with the processes that own them")
set(CPACK_PACKAGE_INSTALL_DIRECTORY vantro)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
# The Qt libraries come from shlibdeps; the platform plugins and the Japanese
# face are loaded at run time, not linked, so they are named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, fonts-ipafont-gothic")
set(CPACK_STRIP_FILES ON)
include(CPack)
