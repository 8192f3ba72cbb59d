# 64-bit Windows (the face library's Windows build), cross-built with MinGW-w64.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(PORTRIM_MINGW_TRIPLE x86_64-w64-mingw32)
# Debian's `wine` wrapper prefers the 32-bit loader even for 64-bit programs, which
# fails where the kernel runs no 32-bit code; the 64-bit loader needs no such support.
set(PORTRIM_WINE_LOADER_NAMES wine64 wine)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
