# 32-bit Windows (the launcher and the camera library), cross-built with MinGW-w64.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(PORTRIM_MINGW_TRIPLE i686-w64-mingw32)
set(PORTRIM_WINE_LOADER_NAMES wine)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
