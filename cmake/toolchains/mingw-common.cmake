# Shared part of the MinGW-w64 toolchain files; the including file sets PORTRIM_MINGW_TRIPLE
# and PORTRIM_WINE_LOADER_NAMES.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_VERSION 6.1)

# The -posix flavours carry std::thread and std::mutex; the win32 flavours do not.
find_program(CMAKE_C_COMPILER NAMES ${PORTRIM_MINGW_TRIPLE}-gcc-posix REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${PORTRIM_MINGW_TRIPLE}-g++-posix REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${PORTRIM_MINGW_TRIPLE}-windres REQUIRED)
set(CMAKE_FIND_ROOT_PATH /usr/${PORTRIM_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Static runtime: the programs and libraries must not need libgcc, libstdc++ or
# winpthread DLLs beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

# ctest runs the Windows test programs under Wine. Debian keeps the 64-bit loader
# outside PATH, so look for it where the wine64 package puts it as well.
find_program(PORTRIM_WINE NAMES ${PORTRIM_WINE_LOADER_NAMES}
  PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(PORTRIM_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${PORTRIM_WINE})
endif()
