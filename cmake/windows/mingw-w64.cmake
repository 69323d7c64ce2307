# Cross-compiling for 64-bit Windows with Debian's MinGW-w64 (posix threads), for Qt itself and
# for Vorenta against that Qt; the test programs run under wine64.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(mingw_triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${mingw_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${mingw_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${mingw_triple}-windres)

# The prefixes that build-qt.sh and build-gtest.sh fill; the environment is not seen by the
# compiler checks' own runs of this file, so the cache folder is found from HOME.
if(NOT VORENTA_WINDOWS_CACHE)
  set(VORENTA_WINDOWS_CACHE "$ENV{HOME}/.cache/vorenta")
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VORENTA_WINDOWS_CACHE)
set(CMAKE_FIND_ROOT_PATH /usr/${mingw_triple} ${VORENTA_WINDOWS_CACHE}/qt-mingw
                         ${VORENTA_WINDOWS_CACHE}/gtest-mingw)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(VORENTA_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(VORENTA_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VORENTA_WINE})
endif()
