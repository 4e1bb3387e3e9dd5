# Cross build for 64-bit Windows with Debian's MinGW-w64, the second stub beside
# the 32-bit one: the same sources, manifest and icon, the posix thread model and
# a static runtime.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(TOOLCHAIN_PREFIX x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
