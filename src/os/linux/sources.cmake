# The rpm and pacman package sources and what they share.
set(VANTRO_LINUX_SOURCE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/PackageFiles.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PackagerName.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PacmanParse.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PacmanSource.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RpmLibrary.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RpmReadLock.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RpmSource.cpp)
