# Odd processes and descriptor exhaustion against the real OS. The tests
# start copies of vantro-test-sleeper from odd paths (CMakeLists.txt tells
# them where it is built).
set(VANTRO_LINUX_ROBUSTNESS_TESTS
  ${CMAKE_CURRENT_LIST_DIR}/RobustnessSupport.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RobustnessOddProcessTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RobustnessRightsTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RobustnessIdentityTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RobustnessMountTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RobustnessDescriptorTest.cpp)

add_executable(vantro-test-sleeper ${CMAKE_CURRENT_LIST_DIR}/RobustnessSleeper.cpp)
