# Cross-compilation for 32-bit Windows with MinGW-w64 (posix thread model).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(_triple i686-w64-mingw32)
set(CMAKE_C_COMPILER   ${_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_triple}-g++-posix)
set(CMAKE_RC_COMPILER  ${_triple}-windres)
set(CMAKE_AR           /usr/bin/${_triple}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB       /usr/bin/${_triple}-ranlib CACHE FILEPATH "")

set(CMAKE_FIND_ROOT_PATH /usr/${_triple})
# The prefix of the Windows libraries that scripts/bootstrap.sh builds.
if(NOT VARDELO_DEPS AND DEFINED ENV{VARDELO_DEPS})
  set(VARDELO_DEPS $ENV{VARDELO_DEPS})
endif()
if(VARDELO_DEPS)
  set(VARDELO_DEPS ${VARDELO_DEPS} CACHE PATH "Prefix of the MinGW builds of the libraries")
  list(APPEND CMAKE_FIND_ROOT_PATH ${VARDELO_DEPS})
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
