# The rpm and pacman package sources against real databases made by the
# real tools (rpmbuild/rpm, makepkg/pacman), and their parsers.
set(VANTRO_LINUX_SOURCE_TESTS
  ${CMAKE_CURRENT_LIST_DIR}/PackageSourceTestSupport.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PacmanTestDatabase.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PacmanParserTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PacmanSourceTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PacmanMalformedTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RpmTestDatabase.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RpmSourceTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RpmMalformedTest.cpp)
