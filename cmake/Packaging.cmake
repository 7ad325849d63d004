# What `cmake --install` puts on a machine: the program, its desktop entry,
# icon, AppStream metainfo and manual page. Developer tools are not installed.
# The Debian package (debian/) is made from these rules.
include(GNUInstallDirs)

install(TARGETS vantro RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/resources/vantro.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/resources/org.vantro.vantro.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${PROJECT_SOURCE_DIR}/resources/vantro.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${PROJECT_SOURCE_DIR}/resources/vantro.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/64x64/apps)
install(FILES ${PROJECT_SOURCE_DIR}/docs/vantro.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
