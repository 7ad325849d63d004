set(VANTRO_LINUX_TABLE_TESTS
  ${CMAKE_CURRENT_LIST_DIR}/TablesNetlinkTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TablesContractTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TablesParseTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TablesOwnersTest.cpp)
