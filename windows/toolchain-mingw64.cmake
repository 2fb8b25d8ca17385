# Cross-compiling for 64-bit Windows with Debian's MinGW-w64 (posix thread
# model: GCC 12's win32 model has no std::thread). Libraries and packages
# are looked up only in the static dependency prefix, never on the host.
# The prefix comes from TALLYFOLD_WINDOWS_PREFIX (a cache variable or the
# environment variable of the same name).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TALLYFOLD_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TALLYFOLD_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TALLYFOLD_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${TALLYFOLD_MINGW}-windres)
set(CMAKE_AR ${TALLYFOLD_MINGW}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${TALLYFOLD_MINGW}-ranlib CACHE FILEPATH "")

if(NOT TALLYFOLD_WINDOWS_PREFIX AND DEFINED ENV{TALLYFOLD_WINDOWS_PREFIX})
  set(TALLYFOLD_WINDOWS_PREFIX "$ENV{TALLYFOLD_WINDOWS_PREFIX}")
endif()
# try_compile projects see the toolchain file again; pass the prefix on.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TALLYFOLD_WINDOWS_PREFIX)

set(CMAKE_FIND_ROOT_PATH /usr/${TALLYFOLD_MINGW} ${TALLYFOLD_WINDOWS_PREFIX})
set(CMAKE_PREFIX_PATH ${TALLYFOLD_WINDOWS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config reads only the prefix's .pc files.
if(TALLYFOLD_WINDOWS_PREFIX)
  set(ENV{PKG_CONFIG_LIBDIR} "${TALLYFOLD_WINDOWS_PREFIX}/lib/pkgconfig")
  set(ENV{PKG_CONFIG_PATH} "")
endif()

# One self-contained .exe: no libstdc++, libgcc or winpthread DLLs beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
