# Shared build settings and the helpers every folder uses.

set(QUENOR_WARNINGS -Wall -Wextra -Wpedantic)
if(QUENOR_WERROR)
  list(APPEND QUENOR_WARNINGS -Werror)
endif()

# A sanitized test binary links most of the program, so its size adds up over
# a hundred of them. ASan's record of every global (UBSan's check records are
# globals too) made the data four times the code, and position-independent
# executables carried one relocation per such pointer: without both, the test
# tree is about half as large. UBSan's null and alignment checks held every
# one of its records (a third of each object): ASan reports a null access
# itself and x86-64 reads misaligned data, so they are left out. Heap, stack
# and use-after-free checks stay.
if(QUENOR_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize=null,alignment -fno-omit-frame-pointer
    -fno-sanitize-recover=undefined --param=asan-globals=0)
  add_link_options(-fsanitize=address,undefined)
  string(APPEND CMAKE_EXE_LINKER_FLAGS " -no-pie")
endif()

# Debug sections are compressed: the test and benchmark programs each link
# most of the client, and their debug information outweighed their code.
if(NOT WIN32)
  add_compile_options(-gz)
  add_link_options(-gz)
endif()

# Static libraries are thin archives: they name their objects instead of
# holding a second copy of each, a few GiB over the trees a test run builds.
foreach(lang C CXX)
  set(CMAKE_${lang}_ARCHIVE_CREATE "<CMAKE_AR> qcT <TARGET> <LINK_FLAGS> <OBJECTS>")
  set(CMAKE_${lang}_ARCHIVE_APPEND "<CMAKE_AR> qT <TARGET> <LINK_FLAGS> <OBJECTS>")
endforeach()

# A sanitized test binary takes about 4 GiB to link: scripts/build sets how
# many links may run at once so that a build never runs out of memory.
set(QUENOR_LINK_JOBS 0 CACHE STRING "Links run at once (0: as many as the build's jobs)")
if(QUENOR_LINK_JOBS GREATER 0)
  set_property(GLOBAL APPEND PROPERTY JOB_POOLS quenor_link=${QUENOR_LINK_JOBS})
  set(CMAKE_JOB_POOL_LINK quenor_link)
endif()

# lld links the large test binaries about three times faster than ld.bfd.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=lld QUENOR_HAVE_LLD)
if(QUENOR_HAVE_LLD)
  add_link_options(-fuse-ld=lld)
endif()

# $<LINK_LIBRARY:kept,LIB>: a shared library kept on the link line although
# the binary calls none of its symbols (an optimised link drops it), as for
# a module the binary finds in its own image at run time.
set(CMAKE_LINK_LIBRARY_USING_kept "LINKER:--push-state,--no-as-needed" "<LINK_ITEM>" "LINKER:--pop-state")
set(CMAKE_LINK_LIBRARY_USING_kept_SUPPORTED TRUE)

# quenor_module_linked(TARGET...): static libraries that a module (a shared
# library) links as well are position-independent. Nothing interposes their
# functions, so that costs them no inlining.
function(quenor_module_linked)
  foreach(target IN LISTS ARGN)
    set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
    target_compile_options(${target} PRIVATE -fno-semantic-interposition)
  endforeach()
endfunction()

# Asio and Beast are compiled once, in quenor_asio, instead of in every unit.
add_compile_definitions(
  BOOST_ASIO_SEPARATE_COMPILATION
  BOOST_BEAST_SEPARATE_COMPILATION
  BOOST_ASIO_NO_DEPRECATED
  BOOST_ASIO_DISABLE_BOOST_COROUTINE)

# Headers are included by their path below one include root: "yaml/value.hpp"
# below libs/, "config/config.hpp" below src/, "mihomo_standin/model.hpp"
# below standins/, and "platform/file.hpp" or "mihomo-control/..." below the
# repository itself.
function(quenor_include_root out)
  foreach(root libs src standins)
    set(base ${PROJECT_SOURCE_DIR}/${root})
    cmake_path(IS_PREFIX base ${CMAKE_CURRENT_SOURCE_DIR} NORMALIZE under)
    if(under)
      set(${out} ${base} PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${out} ${PROJECT_SOURCE_DIR} PARENT_SCOPE)
endfunction()

# quenor_library(NAME SOURCES ... [PUBLIC_DEPS ...] [DEPS ...])
# Builds libquenor_NAME from the given sources. PUBLIC_DEPS are the
# libraries its headers expose; DEPS are used by its sources only.
function(quenor_library name)
  if(WIN32 AND quenor_${name} IN_LIST QUENOR_WINDOWS_PENDING)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC_DEPS;DEPS" ${ARGN})
  add_library(quenor_${name} ${ARG_SOURCES})
  target_compile_options(quenor_${name} PRIVATE ${QUENOR_WARNINGS})
  quenor_include_root(root)
  target_include_directories(quenor_${name} PUBLIC ${root})
  target_link_libraries(quenor_${name} PUBLIC ${ARG_PUBLIC_DEPS} PRIVATE ${ARG_DEPS})
endfunction()

# quenor_test(NAME SOURCES ... DEPS ... [RUNNER command ...] [OWN_MAIN])
# One GoogleTest binary; its tests are listed when ctest runs. A RUNNER
# command starts the binary, both to list and to run its tests (such as
# "dbus-run-session --" for a session bus of its own). OWN_MAIN: one of the
# sources defines main instead of GoogleTest's.
function(quenor_test name)
  if(NOT QUENOR_BUILD_TESTS OR (WIN32 AND name IN_LIST QUENOR_WINDOWS_PENDING))
    return()
  endif()
  cmake_parse_arguments(ARG "OWN_MAIN" "" "SOURCES;DEPS;RUNNER" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${QUENOR_WARNINGS})
  quenor_include_root(root)
  target_include_directories(${name} PRIVATE ${root})
  if(ARG_OWN_MAIN)
    target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gmock GTest::gtest)
  else()
    target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gmock GTest::gtest_main)
  endif()
  if(ARG_RUNNER)
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${ARG_RUNNER}")
  endif()
  set(left_out "")
  if(WIN32 AND DEFINED QUENOR_WINDOWS_PENDING_${name})
    list(JOIN QUENOR_WINDOWS_PENDING_${name} ":" left_out)
    set(left_out "-${left_out}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 TEST_FILTER "${left_out}"
    PROPERTIES ENVIRONMENT "QUENOR_BUILD_DIR=${CMAKE_BINARY_DIR}")
endfunction()

# quenor_bench(NAME SOURCES ... DEPS ...)
function(quenor_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${QUENOR_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark benchmark::benchmark_main)
endfunction()

# quenor_test_support(NAME [SOURCES ...] DEPS ...)
# A test-only library in a library's testing/ folder, declared in that
# library's CMakeLists.txt; its headers are included as
# "<folder>/testing/<file>.hpp". Header-only when it has no sources.
function(quenor_test_support name)
  if(NOT QUENOR_BUILD_TEST_SUPPORT OR (WIN32 AND quenor_${name} IN_LIST QUENOR_WINDOWS_PENDING))
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  quenor_include_root(parent)
  if(ARG_SOURCES)
    add_library(quenor_${name} ${ARG_SOURCES})
    target_compile_options(quenor_${name} PRIVATE ${QUENOR_WARNINGS})
    target_include_directories(quenor_${name} PUBLIC ${parent})
    target_link_libraries(quenor_${name} PUBLIC ${ARG_DEPS} GTest::gmock)
  else()
    add_library(quenor_${name} INTERFACE)
    target_include_directories(quenor_${name} INTERFACE ${parent})
    target_link_libraries(quenor_${name} INTERFACE ${ARG_DEPS} GTest::gmock)
  endif()
endfunction()
