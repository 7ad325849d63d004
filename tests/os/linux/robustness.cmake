# Odd processes and descriptor exhaustion against the real OS. The tests
# start copies of vantro-test-sleeper from odd paths.
set(VANTRO_LINUX_ROBUSTNESS_TESTS
  ${CMAKE_CURRENT_LIST_DIR}/RobustnessSupport.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RobustnessOddProcessTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RobustnessRightsTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RobustnessIdentityTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RobustnessMountTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RobustnessDescriptorTest.cpp)

add_executable(vantro-test-sleeper ${CMAKE_CURRENT_LIST_DIR}/RobustnessSleeper.cpp)
# linux_os_tests is made after this list is read: the definition applies to
# it, and the dependency is added once it exists.
add_compile_definitions(VANTRO_TEST_SLEEPER="$<TARGET_FILE:vantro-test-sleeper>")
cmake_language(DEFER CALL add_dependencies linux_os_tests vantro-test-sleeper)
