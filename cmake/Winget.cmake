# Writes the winget manifest set of a Windows zip from the one template,
# resources/winget/manifest.yaml.in:
#   cmake -DFACTS=<build>/release-facts.cmake -DZIP=<zip> -DOUT=<folder>
#         [-DRELEASE_URL=<url>] -P cmake/Winget.cmake
# The files are named after the package and their kind, as winget-pkgs
# names them: <id>.yaml, <id>.installer.yaml, <id>.locale.en-US.yaml.
cmake_minimum_required(VERSION 3.25)
foreach(arg FACTS ZIP OUT)
  if(NOT DEFINED ${arg})
    message(FATAL_ERROR "Winget.cmake: -D${arg}=... is missing")
  endif()
endforeach()
include(${FACTS})
if(DEFINED RELEASE_URL AND NOT RELEASE_URL STREQUAL "")
  set(VANTRO_RELEASE_URL "${RELEASE_URL}")
endif()
string(REGEX REPLACE "/+$" "" VANTRO_RELEASE_URL "${VANTRO_RELEASE_URL}")
file(SHA256 ${ZIP} VANTRO_ZIP_SHA256)
get_filename_component(VANTRO_ZIP_NAME ${ZIP} NAME)
# The zip holds one folder of its own name.
string(REGEX REPLACE "\\.zip$" "" VANTRO_ZIP_FOLDER "${VANTRO_ZIP_NAME}")

file(READ ${CMAKE_CURRENT_LIST_DIR}/../resources/winget/manifest.yaml.in template)
string(CONFIGURE "${template}" filled @ONLY)
# The documents between the "---" lines; the template holds no ";", which
# would split a CMake list.
string(FIND "${filled}" "\n---\n" first)
math(EXPR first "${first} + 5")
string(SUBSTRING "${filled}" ${first} -1 filled)
string(REPLACE "\n---\n" "\n;" documents "${filled}")

file(REMOVE_RECURSE ${OUT})
foreach(document IN LISTS documents)
  if(NOT document MATCHES "\nManifestType: ([A-Za-z]+)\n")
    message(FATAL_ERROR "Winget.cmake: a document without ManifestType")
  endif()
  set(kind ${CMAKE_MATCH_1})
  if(kind STREQUAL "version")
    set(name ${VANTRO_PACKAGE_ID}.yaml)
  elseif(kind STREQUAL "installer")
    set(name ${VANTRO_PACKAGE_ID}.installer.yaml)
  elseif(kind STREQUAL "defaultLocale")
    set(name ${VANTRO_PACKAGE_ID}.locale.en-US.yaml)
  else()
    message(FATAL_ERROR "Winget.cmake: unknown ManifestType ${kind}")
  endif()
  file(WRITE ${OUT}/${name} "${document}")
endforeach()
