# Cross toolchain for the shipped 32-bit Windows tree (build/win32).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(ZV_MINGW_TRIPLET i686-w64-mingw32)
set(ZV_WINE_LOADER /usr/bin/wine)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
