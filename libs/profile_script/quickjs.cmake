# The script engine, QuickJS, as the static library quenor_quickjs. Its
# source comes from Debian's archive through fetch_quickjs, once, into a
# cache folder that every build tree of the checkout shares. A build that has
# the library already (the Windows build's prefix) names that prefix in
# QUENOR_QUICKJS_PREFIX instead: lib/libquickjs.a and include/quickjs/quickjs.h.
set(QUENOR_SOURCE_CACHE "${PROJECT_SOURCE_DIR}/build/cache" CACHE PATH "Where fetched third-party sources are kept")
set(QUENOR_QUICKJS_PREFIX "" CACHE PATH "A prefix holding QuickJS built already (lib/libquickjs.a)")

# The Windows build's prefix holds it cross-built (QuickJS::quickjs).
if(TARGET QuickJS::quickjs)
  add_library(quenor_quickjs ALIAS QuickJS::quickjs)
  return()
endif()

if(QUENOR_QUICKJS_PREFIX)
  add_library(quenor_quickjs STATIC IMPORTED GLOBAL)
  set_target_properties(quenor_quickjs PROPERTIES
    IMPORTED_LOCATION "${QUENOR_QUICKJS_PREFIX}/lib/libquickjs.a"
    INTERFACE_INCLUDE_DIRECTORIES "${QUENOR_QUICKJS_PREFIX}/include/quickjs")
  return()
endif()

execute_process(
  COMMAND "${CMAKE_CURRENT_LIST_DIR}/fetch_quickjs" "${QUENOR_SOURCE_CACHE}"
  OUTPUT_VARIABLE quickjs_source
  OUTPUT_STRIP_TRAILING_WHITESPACE
  RESULT_VARIABLE quickjs_fetched)
if(NOT quickjs_fetched EQUAL 0)
  message(FATAL_ERROR "The script engine's source could not be fetched (see above)")
endif()
message(STATUS "QuickJS source: ${quickjs_source}")
file(READ "${quickjs_source}/VERSION" quickjs_version)
string(STRIP "${quickjs_version}" quickjs_version)

add_library(quenor_quickjs STATIC
  ${quickjs_source}/quickjs.c
  ${quickjs_source}/libregexp.c
  ${quickjs_source}/libunicode.c
  ${quickjs_source}/cutils.c
  ${quickjs_source}/dtoa.c)
target_compile_definitions(quenor_quickjs PRIVATE _GNU_SOURCE CONFIG_VERSION="${quickjs_version}")
# Optimised in every configuration: a debug interpreter runs scripts several
# times slower and is not what is debugged here. Its own warnings are not
# ours; the undefined-behaviour checks stay off as it relies on wrapping
# arithmetic and type punning, while the address checks (and the leak check
# at its runtime's end) stay on.
target_compile_options(quenor_quickjs PRIVATE -O2 -fwrapv -w -fno-sanitize=undefined)
target_include_directories(quenor_quickjs SYSTEM INTERFACE ${quickjs_source})
target_link_libraries(quenor_quickjs INTERFACE m Threads::Threads)
set_target_properties(quenor_quickjs PROPERTIES POSITION_INDEPENDENT_CODE ON)
