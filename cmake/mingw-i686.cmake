# Cross build of the 32-bit Windows DLL with MinGW-w64 (i686), tested under Wine.
#
#   cmake -S . -B build/win32 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake
#
# The posix thread model is needed: GoogleTest uses std::mutex, which the win32 model lacks.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(ZIPEX_MINGW_TRIPLET i686-w64-mingw32)
set(CMAKE_C_COMPILER ${ZIPEX_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZIPEX_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${ZIPEX_MINGW_TRIPLET}-windres)
find_program(ZIPEX_DLLTOOL ${ZIPEX_MINGW_TRIPLET}-dlltool)
find_program(ZIPEX_OBJDUMP ${ZIPEX_MINGW_TRIPLET}-objdump)

set(CMAKE_FIND_ROOT_PATH /usr/${ZIPEX_MINGW_TRIPLET})
# Programs come from the build machine; libraries, headers and packages from the target's root.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Test executables run under Wine, in a prefix of their own below the build folder.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run.sh)
