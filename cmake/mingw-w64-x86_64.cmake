# Cross-compiles the Windows program with Debian's mingw-w64 (64-bit, posix
# threads, which GoogleTest's std::mutex needs) and runs what CTest runs
# under Wine through scripts/wine-run.sh.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VANTRO_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VANTRO_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VANTRO_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${VANTRO_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${VANTRO_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Stack canaries and the checked string functions: libssp's checked copies,
# linked in statically; the canary itself is the program's
# (src/os/windows/StackGuard.cpp).
set(CMAKE_C_FLAGS_INIT "-fstack-protector-strong -D_FORTIFY_SOURCE=2")
set(CMAKE_CXX_FLAGS_INIT "-fstack-protector-strong -D_FORTIFY_SOURCE=2")

# Every exe stands alone: no libgcc, libstdc++, libssp or winpthread DLL
# beside it. The link time is left out of the header so that one commit
# builds to the same bytes wherever and whenever it is built. OS and
# subsystem 6.0: a Windows of today's kind, which lays windows out by their
# real frame sizes (the program itself needs Windows 10 1607, see README.txt).
set(CMAKE_EXE_LINKER_FLAGS_INIT
    "-static -static-libgcc -static-libstdc++ -fstack-protector-strong -Wl,--no-insert-timestamp \
-Wl,--major-os-version,6,--minor-os-version,0 \
-Wl,--major-subsystem-version,6,--minor-subsystem-version,0")

# Each Wine run has its own time bound; the prefix is private to the build
# directory unless WINEPREFIX names another (see the script).
set(CMAKE_CROSSCOMPILING_EMULATOR
    ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run.sh ${CMAKE_BINARY_DIR}/wineprefix)
