# What the Windows release says about the program, in one place: the version
# is the project's, the copyright and the license are read from LICENSE.
# vantro.rc, the manifest and the winget manifests are made from these.
set(VANTRO_PRODUCT_NAME "Kesto's Vantro -a")
set(VANTRO_DESCRIPTION "Vantro IPv4 endpoint list")
set(VANTRO_COMPANY "Vantro developers")
set(VANTRO_PACKAGE_ID "Vantro.Vantro")
# Where a release's zip is published, which the winget manifest points to;
# the default, in the reserved .invalid domain, is to be set by whoever
# publishes (cmake -DVANTRO_RELEASE_URL=... or make package VANTRO_RELEASE_URL=...).
set(VANTRO_RELEASE_URL "https://vantro.invalid/releases" CACHE STRING
    "The folder URL the Windows zip is published under")

file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/../LICENSE vantro_license_lines LIMIT_COUNT 3)
list(GET vantro_license_lines 0 vantro_license_title)
string(REGEX REPLACE " License$" "" VANTRO_LICENSE "${vantro_license_title}")
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/../LICENSE VANTRO_COPYRIGHT REGEX "^Copyright " LIMIT_COUNT 1)
string(REGEX REPLACE "^Copyright \\([cC]\\) [0-9, -]+ " "" VANTRO_PUBLISHER "${VANTRO_COPYRIGHT}")
if(VANTRO_LICENSE STREQUAL "" OR VANTRO_COPYRIGHT STREQUAL "" OR VANTRO_PUBLISHER STREQUAL "")
  message(FATAL_ERROR "LICENSE does not start with a license name and a copyright line")
endif()
