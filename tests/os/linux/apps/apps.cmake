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
