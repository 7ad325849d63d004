set(VANTRO_LINUX_PROCESS_TESTS
  ${CMAKE_CURRENT_LIST_DIR}/ProcessTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ProcessFixtureTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ProcessParserTest.cpp)
