# Processes, the snapshot and version information from the package database.
set(VANTRO_LINUX_PROCESS_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/CanonicalDirs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Dpkg.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DpkgSource.cpp
  ${CMAKE_CURRENT_LIST_DIR}/IndexBuilder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ImageChecksum.cpp
  ${CMAKE_CURRENT_LIST_DIR}/IndexStore.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PackageImage.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PackageIndex.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PackageSources.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ProcFiles.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Process.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ProcessImage.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Snapshot.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Version.cpp)
