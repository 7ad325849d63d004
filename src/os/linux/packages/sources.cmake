# The package index: the package sources (dpkg, rpm, pacman) and their
# parsers, the image, its builder and its store. Every .cpp of this folder
# is built, so that a new source is its files and its line in
# PackageSources.def, with no line here.
file(GLOB VANTRO_LINUX_PACKAGE_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)

# What the fuzz targets (tests/fuzz) build again with coverage: each
# source's parser, <Name>Parse.cpp, and the kept index's image.
file(GLOB VANTRO_LINUX_PACKAGE_PARSERS CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*Parse.cpp)
list(APPEND VANTRO_LINUX_PACKAGE_PARSERS
  ${CMAKE_CURRENT_LIST_DIR}/ImageChecksum.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PackageImage.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PackagerName.cpp)
