# The package index and its sources: the dpkg database (fixtures and the
# machine's own), the rpm and pacman sources against real databases made by
# the real tools (rpmbuild/rpm, makepkg/pacman), and their parsers.
# Every .cpp of this folder but the benchmarks and the rpm trust tests
# (their own binaries, below) goes into linux_os_tests, so that a new
# source's test needs no line here.
file(GLOB VANTRO_LINUX_PACKAGE_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
list(FILTER VANTRO_LINUX_PACKAGE_TESTS EXCLUDE REGEX "/([A-Za-z]+Bench|RpmTrustTest)\\.cpp$")

# Prints the package index's build time, memory and lookup cost on this
# machine (run by hand or by the benchmark script; not a test).
add_executable(dpkg_index_bench ${CMAKE_CURRENT_LIST_DIR}/DpkgIndexBench.cpp)
target_include_directories(dpkg_index_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests)
vantro_link_core(dpkg_index_bench vantro_os_linux)

# Prints the first index build's cost with several sources present against
# dpkg alone (run by hand; not a test).
add_executable(package_sources_bench
  ${CMAKE_CURRENT_LIST_DIR}/PackageSourcesBench.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PackageSourceTestSupport.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PacmanTestDatabase.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RpmTestDatabase.cpp)
target_include_directories(package_sources_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests)
vantro_link_core(package_sources_bench vantro_os_linux)

# The rpm source against hostile configurations and a held database: its
# own binary, so that librpm is loaded only by the children it forks.
add_executable(rpm_trust_tests
  ${CMAKE_CURRENT_LIST_DIR}/RpmTrustTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PackageSourceTestSupport.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RpmTestDatabase.cpp)
target_include_directories(rpm_trust_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(rpm_trust_tests PRIVATE GTest::gtest GTest::gtest_main)
vantro_link_core(rpm_trust_tests vantro_os_linux)
vantro_add_test(rpm_trust_tests)
