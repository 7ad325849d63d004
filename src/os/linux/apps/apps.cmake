# Installed apps that no package database lists: Flatpak, snaps and desktop
# entries. AppStream XML is read with expat (and zlib for .xml.gz),
# snap.yaml with libyaml; the Debian package only needs their runtime libs.
find_package(PkgConfig REQUIRED)
pkg_check_modules(VANTRO_APPS_DEPS REQUIRED IMPORTED_TARGET expat yaml-0.1 zlib)

set(VANTRO_LINUX_APPS_PARSERS
  ${CMAKE_CURRENT_LIST_DIR}/AppStream.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DesktopEntry.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FlatpakRef.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Mounts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SnapMeta.cpp)
set(VANTRO_LINUX_APPS_SOURCES
  ${VANTRO_LINUX_APPS_PARSERS}
  ${CMAKE_CURRENT_LIST_DIR}/AppText.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Desktop.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Flatpak.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Owners.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Settings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Snap.cpp)
