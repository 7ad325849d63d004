# The package index: the package sources (dpkg, rpm, pacman) and their
# parsers, the image, its builder and its store.
set(VANTRO_LINUX_PACKAGE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/CanonicalDirs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DpkgParse.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DpkgSource.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ImageChecksum.cpp
  ${CMAKE_CURRENT_LIST_DIR}/IndexBuilder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/IndexStore.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PackageFiles.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PackageImage.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PackageIndex.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PackageSources.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PackagerName.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PacmanParse.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PacmanSource.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RpmLibrary.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RpmReadLock.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RpmSource.cpp)
