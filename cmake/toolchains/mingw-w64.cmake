# Cross-builds the Windows programs with Debian's mingw-w64 (posix threads:
# the win32 thread model has no std::mutex). Programs link libgcc, libstdc++
# and winpthread statically, so an .exe needs no mingw DLL beside it.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(QUENOR_MINGW_TRIPLE x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${QUENOR_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QUENOR_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${QUENOR_MINGW_TRIPLE}-windres)

# Libraries cross-built from Debian's sources live in one prefix; the host's
# own include folder is never searched (it pulls in glibc's headers).
set(QUENOR_WINDOWS_DEPS "$ENV{QUENOR_WINDOWS_DEPS}" CACHE PATH "Prefix of the cross-built libraries")
set(CMAKE_FIND_ROOT_PATH /usr/${QUENOR_MINGW_TRIPLE} ${QUENOR_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Asio and Beast units hold more sections than a plain COFF object allows.
# Optimised, GCC 12 takes an engaged std::optional<bool>'s value for maybe
# uninitialised (a false positive of that release).
set(CMAKE_C_FLAGS_INIT "-Wa,-mbig-obj")
set(CMAKE_CXX_FLAGS_INIT "-Wa,-mbig-obj -Wno-maybe-uninitialized")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Windows 10 interfaces; NOGDI keeps wingdi's ERROR macro out of the log levels.
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 NOGDI NOMINMAX WIN32_LEAN_AND_MEAN UNICODE _UNICODE)

# Tests run under Wine's 64-bit loader, each in a Wine prefix of its own.
get_filename_component(QUENOR_WINE_RUN ${CMAKE_CURRENT_LIST_DIR}/../../scripts/windows/wine-run ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${QUENOR_WINE_RUN})
