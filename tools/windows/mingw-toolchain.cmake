# CMake toolchain for building 64-bit Windows programs here with Debian's MinGW-w64 (posix threads).
# QUILLMOOR_WINDOWS_PREFIX names the folder that holds the cross-built libraries.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(mingwTriple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${mingwTriple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${mingwTriple}-g++-posix)
set(CMAKE_RC_COMPILER ${mingwTriple}-windres)

# Passed on to every try_compile, which gets a fresh cache of its own.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QUILLMOOR_WINDOWS_PREFIX)

set(CMAKE_FIND_ROOT_PATH /usr/${mingwTriple})
if(QUILLMOOR_WINDOWS_PREFIX)
  list(PREPEND CMAKE_FIND_ROOT_PATH ${QUILLMOOR_WINDOWS_PREFIX})
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
