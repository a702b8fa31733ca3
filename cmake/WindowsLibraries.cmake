# The Windows build's libraries, all static, from the prefix that
# scripts/windows/deps cross-builds. They get the target names the Linux
# packages give, so no folder's CMakeLists.txt names a platform's library.
# The Linux-only ones (GTK, WebKitGTK, X11, libnotify, GIO, the tray
# indicator, gdk-pixbuf, SpiderMonkey) have no target here.
if(NOT QUENOR_WINDOWS_DEPS OR NOT EXISTS ${QUENOR_WINDOWS_DEPS}/complete)
  message(FATAL_ERROR "QUENOR_WINDOWS_DEPS names no prefix built by scripts/windows/deps")
endif()
set(deps ${QUENOR_WINDOWS_DEPS})

# quenor_windows_library(TARGET FILE [DEFINES ...] [LINK ...]): an imported
# static library lib<FILE>.a of the prefix with its headers.
function(quenor_windows_library target file)
  cmake_parse_arguments(ARG "" "" "DEFINES;LINK" ${ARGN})
  set(path ${deps}/lib/lib${file}.a)
  if(NOT EXISTS ${path})
    message(FATAL_ERROR "${path} is missing: run scripts/windows/deps again")
  endif()
  add_library(${target} STATIC IMPORTED GLOBAL)
  set_target_properties(${target} PROPERTIES
    IMPORTED_LOCATION ${path}
    INTERFACE_INCLUDE_DIRECTORIES ${deps}/include
    INTERFACE_COMPILE_DEFINITIONS "${ARG_DEFINES}"
    INTERFACE_LINK_LIBRARIES "${ARG_LINK}")
endfunction()

# Their headers declare the functions as DLL imports unless told otherwise.
quenor_windows_library(PkgConfig::LIBYAML yaml DEFINES YAML_DECLARE_STATIC)
quenor_windows_library(PkgConfig::SODIUM sodium DEFINES SODIUM_STATIC)
quenor_windows_library(PkgConfig::RE2 re2 LINK Threads::Threads)
quenor_windows_library(PkgConfig::ZSTD zstd)
quenor_windows_library(PkgConfig::LIBDEFLATE deflate)
quenor_windows_library(quenor_brotli_common brotlicommon)
quenor_windows_library(PkgConfig::BROTLIENC brotlienc LINK quenor_brotli_common)
quenor_windows_library(PkgConfig::BROTLIDEC brotlidec LINK quenor_brotli_common)
quenor_windows_library(QuickJS::quickjs quickjs)
set_property(TARGET QuickJS::quickjs APPEND PROPERTY INTERFACE_INCLUDE_DIRECTORIES ${deps}/include/quickjs)

# The packages' own CMake files and CMake's find modules find the rest in
# the prefix (the toolchain file puts it on the find root path).
set(ZLIB_ROOT ${deps})
find_package(ZLIB REQUIRED)
set(OPENSSL_ROOT_DIR ${deps})
set(OPENSSL_USE_STATIC_LIBS TRUE)
find_package(OpenSSL 3.0 REQUIRED)
find_package(CURL REQUIRED CONFIG)
find_package(pugixml REQUIRED CONFIG)

# fmt header-only: its compiled part would be one more library to build.
add_library(fmt::fmt INTERFACE IMPORTED GLOBAL)
set_target_properties(fmt::fmt PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES ${deps}/fmt/include
  INTERFACE_COMPILE_DEFINITIONS FMT_HEADER_ONLY=1)

# Boost's headers, its JSON and URL libraries compiled from their
# single-source includes, the socket libraries Asio calls and the random
# source of Beast's WebSocket masks.
add_library(Boost::headers INTERFACE IMPORTED GLOBAL)
set_target_properties(Boost::headers PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES ${deps}/boost/include
  INTERFACE_LINK_LIBRARIES "ws2_32;mswsock;bcrypt")
foreach(part json url)
  add_library(Boost::${part} STATIC IMPORTED GLOBAL)
  set_target_properties(Boost::${part} PROPERTIES
    IMPORTED_LOCATION ${deps}/lib/libboost_${part}.a
    INTERFACE_LINK_LIBRARIES Boost::headers)
endforeach()

# On Linux both header trees sit in the compiler's own include folder, so
# a unit reaches them without naming the target; here their folders (which
# hold nothing else) are on every unit's path in the same way.
include_directories(SYSTEM ${deps}/boost/include ${deps}/fmt/include)
add_compile_definitions(FMT_HEADER_ONLY=1)
