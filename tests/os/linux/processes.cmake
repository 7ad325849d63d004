set(VANTRO_LINUX_PROCESS_TESTS
  ${CMAKE_CURRENT_LIST_DIR}/ProcessTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ProcessFixtureTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ProcessParserTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DpkgTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DpkgStoreTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DpkgParserTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DpkgIndexTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DpkgDiversionTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DpkgStoreSafetyTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DpkgStoreDamageTest.cpp)

# Prints the package index's build time, memory and lookup cost on this
# machine (run by hand or by the benchmark script; not a test).
add_executable(dpkg_index_bench ${CMAKE_CURRENT_LIST_DIR}/DpkgIndexBench.cpp)
target_include_directories(dpkg_index_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests)
vantro_link_core(dpkg_index_bench vantro_os_linux)
