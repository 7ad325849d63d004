# The installed-app sources against the real OS: real processes in mount
# namespaces of their own, a squashfs image, a FUSE mount that never answers.
set(VANTRO_LINUX_APPS_TESTS
  ${CMAKE_CURRENT_LIST_DIR}/AppsParserTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AppsTestSupport.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DesktopEntryTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FlatpakDeployTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FlatpakRealTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/NoWaitTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SnapTest.cpp)

# The sleeper linked statically, to run inside a Flatpak sandbox whose
# runtime holds busybox only.
add_executable(vantro-test-sleeper-static ${CMAKE_CURRENT_LIST_DIR}/../RobustnessSleeper.cpp)
# A static program cannot carry the sanitizers' runtime.
target_compile_options(vantro-test-sleeper-static PRIVATE -fno-sanitize=all)
target_link_options(vantro-test-sleeper-static PRIVATE -fno-sanitize=all -static)
add_compile_definitions(
  VANTRO_TEST_SLEEPER_STATIC="$<TARGET_FILE:vantro-test-sleeper-static>")
cmake_language(DEFER CALL add_dependencies linux_os_tests vantro-test-sleeper-static)

# Prints what the installed-app sources cost a refresh (not a test).
add_executable(apps_bench ${CMAKE_CURRENT_LIST_DIR}/AppsBench.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AppsTestSupport.cpp ${CMAKE_CURRENT_LIST_DIR}/../RobustnessSupport.cpp)
target_include_directories(apps_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(apps_bench PRIVATE vantro_plainlist)
vantro_link_core(apps_bench vantro_os_linux)
cmake_language(DEFER CALL add_dependencies apps_bench vantro-test-sleeper)
