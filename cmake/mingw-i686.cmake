# Cross build for 32-bit Windows with mingw-w64 (i686).
#
# -DQUELTA_MINGW_PREFIX=x86_64-w64-mingw32 selects the 64-bit compiler
# instead: the tests use such a build under 64-bit Wine where 32-bit programs
# cannot run.
set(CMAKE_SYSTEM_NAME Windows)
set(QUELTA_MINGW_PREFIX i686-w64-mingw32 CACHE STRING "mingw-w64 target triple")
if(QUELTA_MINGW_PREFIX MATCHES "^x86_64")
  set(CMAKE_SYSTEM_PROCESSOR x86_64)
else()
  set(CMAKE_SYSTEM_PROCESSOR i686)
endif()
set(CMAKE_C_COMPILER ${QUELTA_MINGW_PREFIX}-gcc)
set(CMAKE_CXX_COMPILER ${QUELTA_MINGW_PREFIX}-g++)
set(CMAKE_RC_COMPILER ${QUELTA_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${QUELTA_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Programs and the DLL carry the C and C++ runtimes, so they need no mingw
# DLLs beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
