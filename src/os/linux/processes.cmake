# Processes, the snapshot and version information from the package index.
set(VANTRO_LINUX_PROCESS_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/ProcFiles.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Process.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ProcessImage.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Snapshot.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Version.cpp)
