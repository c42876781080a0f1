# Shared build settings and the one function every component uses.

find_program(KORVALE_CCACHE ccache)
if(KORVALE_CCACHE)
  # A base dir makes paths relative in the cache key, so a fresh clone in
  # another folder still hits; hash_dir off keeps -g builds shareable too.
  set(_launcher ${CMAKE_COMMAND} -E env CCACHE_BASEDIR=${CMAKE_SOURCE_DIR}
      CCACHE_NOHASHDIR=true CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
      ${KORVALE_CCACHE})
  set(CMAKE_C_COMPILER_LAUNCHER ${_launcher})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${_launcher})
endif()

# ld takes minutes and gigabytes to link a sanitizer build's larger programs;
# lld takes seconds in less memory, and links the same objects.
find_program(KORVALE_LLD ld.lld)
if(KORVALE_LLD)
  add_link_options(-fuse-ld=lld)
endif()

# Thin archives name their objects instead of copying them: a sanitizer
# build's libraries would otherwise hold a second copy of every object
# (gigabytes), written again on every change. Nothing outside the build
# reads them.
foreach(_lang C CXX)
  set(CMAKE_${_lang}_ARCHIVE_CREATE "<CMAKE_AR> qcT <TARGET> <LINK_FLAGS> <OBJECTS>")
  set(CMAKE_${_lang}_ARCHIVE_APPEND "<CMAKE_AR> qT <TARGET> <LINK_FLAGS> <OBJECTS>")
endforeach()

# GCC 12 reports members of std::variant and std::optional as "maybe
# uninitialized", and short std::string assignments as overlapping copies,
# after inlining at -O2 when neither is so; the false alarms come and go
# with unrelated changes, so those two warnings are off.
set(KORVALE_WARNINGS -Wall -Wextra -Werror -Wno-missing-field-initializers)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  list(APPEND KORVALE_WARNINGS -Wno-maybe-uninitialized -Wno-restrict)
endif()

if(KORVALE_SANITIZE)
  # Of the undefined-behaviour checks, four add a record to nearly every
  # load, call or pointer step, for faults this build meets otherwise:
  # alignment and null (AddressSanitizer stops on a null access; x86 loads
  # unaligned words), vptr and pointer-overflow (a bad cast or a pointer run
  # off its object reaches AddressSanitizer's checks of the access). Without
  # them an object is a third of the size (the debug tree took 14 GB) and
  # compiles faster.
  add_compile_options(-fsanitize=address,undefined -fno-sanitize=alignment,null,vptr,pointer-overflow
                      -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  # A position-independent sanitizer program carries a relocation for every
  # pointer in its instrumented data, a third of its size (the debug tree's
  # programs took 12 GB); linked at a fixed address they need none.
  add_link_options(-no-pie)
endif()

# ThreadSanitizer cannot share a process with AddressSanitizer.
if(KORVALE_TSAN)
  if(KORVALE_SANITIZE OR KORVALE_FUZZ)
    message(FATAL_ERROR "KORVALE_TSAN goes with neither KORVALE_SANITIZE nor KORVALE_FUZZ")
  endif()
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# A fuzzer steers by the coverage of the code it runs, so every library is
# instrumented, not just each target's own file; only the fuzz targets link
# libFuzzer's main (fuzz/CMakeLists.txt).
if(KORVALE_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

add_compile_options(-ffile-prefix-map=${CMAKE_SOURCE_DIR}/=)

# SDL's and GLib's flags define _REENTRANT, which glibc has long ignored; a
# precompiled header is taken only where it is defined alike, so every
# compile defines it (cmake/TestHeaders.cmake).
add_compile_definitions(_REENTRANT)

# korvale_component(<name> [DEPS <targets>...] [TEST_DEPS <targets>...] [TARGET <target>]
#                   [PROGRAM <program> MAIN <file>] [FOLDERS <sub-folder>...])
#
# One folder, one library: every *.cpp beside the CMakeLists.txt (and in the
# FOLDERS named, for a component large enough to sort its files by job)
# except *_test.cpp goes into the library; the *_test.cpp files form one test
# program "<target>_tests" whose cases CTest lists one by one. A folder with
# only headers becomes an INTERFACE library. A program folder names its
# entry point with MAIN: that file alone becomes the executable PROGRAM
# (written to bin/), linked with the folder's library.
function(korvale_component name)
  cmake_parse_arguments(ARG "" "TARGET;PROGRAM;MAIN" "DEPS;TEST_DEPS;PRIVATE_DEPS;FOLDERS" ${ARGN})
  set(target ${name})
  if(ARG_TARGET)
    set(target ${ARG_TARGET})
  endif()

  set(_patterns ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(sub IN LISTS ARG_FOLDERS)
    list(APPEND _patterns ${CMAKE_CURRENT_SOURCE_DIR}/${sub}/*.cpp)
  endforeach()
  file(GLOB _all CONFIGURE_DEPENDS ${_patterns})
  set(_src "")
  set(_tests "")
  if(ARG_MAIN)
    list(REMOVE_ITEM _all ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_MAIN})
  endif()
  foreach(f IN LISTS _all)
    if(f MATCHES "_test\\.cpp$")
      list(APPEND _tests ${f})
    else()
      list(APPEND _src ${f})
    endif()
  endforeach()

  # Headers are included as "<folder>/<file>.h" from src/ (and
  # "platform/<folder>/<file>.h" for our platform layers).
  if(_src)
    add_library(${target} STATIC ${_src})
    target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR}/src)
    target_compile_options(${target} PRIVATE ${KORVALE_WARNINGS})
    target_link_libraries(${target} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(${target} INTERFACE ${ARG_DEPS})
  endif()

  if(ARG_PROGRAM)
    korvale_program(${ARG_PROGRAM} SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_MAIN} DEPS ${target})
  endif()

  if(_tests AND KORVALE_TESTS)
    add_executable(${target}_tests ${_tests})
    target_compile_options(${target}_tests PRIVATE ${KORVALE_WARNINGS})
    target_link_libraries(${target}_tests PRIVATE ${target} ${ARG_TEST_DEPS} GTest::gmock GTest::gtest_main)
    korvale_gtest(${target}_tests PROPERTIES ENVIRONMENT "KORVALE_TEST_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
  endif()
endfunction()

# korvale_gtest(<target> [PROPERTIES <name> <value>...])
#
# CTest's entries for a GoogleTest program: one per test, listed when the
# tests run, each with the PROPERTIES given; and "<target>.whole", the
# program whole in one process in a shuffled order under run-whole
# (tests/run_whole), labelled "whole", with the same ENVIRONMENT, PROCESSORS
# and other labels. Its TIMEOUT bounds each of its tests there (300 s when
# none is given, as the test preset's); KORVALE_WHOLE_TIMEOUT bounds the
# whole. The test preset "debug" runs the first kind, "whole" the second.
set(KORVALE_WHOLE_TIMEOUT 5400 CACHE STRING "Seconds a test program run whole may take")
function(korvale_gtest target)
  cmake_parse_arguments(ARG "" "" "PROPERTIES" ${ARGN})
  if(ARG_PROPERTIES)
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST PROPERTIES ${ARG_PROPERTIES})
  else()
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST)
  endif()

  set(_test_timeout 300)
  set(_labels whole)
  set(_rest "")
  list(LENGTH ARG_PROPERTIES _count)
  set(_at 0)
  while(_at LESS _count)
    list(GET ARG_PROPERTIES ${_at} _name)
    math(EXPR _at "${_at} + 1")
    list(GET ARG_PROPERTIES ${_at} _value)
    math(EXPR _at "${_at} + 1")
    if(_name STREQUAL "TIMEOUT")
      set(_test_timeout ${_value})
    elseif(_name STREQUAL "LABELS")
      list(APPEND _labels ${_value})
    else()
      list(APPEND _rest ${_name} "${_value}")
    endif()
  endwhile()
  add_test(NAME ${target}.whole
           COMMAND run-whole --test-timeout ${_test_timeout} --log ${CMAKE_BINARY_DIR}/Testing/whole/${target}.log
                   $<TARGET_FILE:${target}>)
  set_tests_properties(${target}.whole PROPERTIES LABELS "${_labels}" TIMEOUT ${KORVALE_WHOLE_TIMEOUT} ${_rest})
endfunction()

# korvale_runs(<target> <program>...): <target> starts these programs when it
# runs, so they are built before it links. Unlike add_dependencies, which
# holds every compile of <target> until the programs are linked, its sources
# compile as soon as the build starts.
function(korvale_runs target)
  foreach(_program IN LISTS ARGN)
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS $<TARGET_FILE:${_program}>)
  endforeach()
endfunction()

# korvale_generated_source(<target> <source>): <source>, which a command of
# the build writes, compiles into a small library of its own that <target>
# links. Attached to <target> itself, the command would wait for every
# library <target> links, and every compile of <target> and of all that
# links it would wait for the command.
function(korvale_generated_source target source)
  set(_lib ${target}_generated)
  add_library(${_lib} STATIC ${source})
  target_include_directories(${_lib} PRIVATE ${CMAKE_SOURCE_DIR}/src)
  target_compile_options(${_lib} PRIVATE ${KORVALE_WARNINGS})
  target_link_libraries(${target} PRIVATE ${_lib})
endfunction()

# korvale_program(<name> SOURCES <files>... [DEPS <targets>...])
function(korvale_program name)
  cmake_parse_arguments(ARG "" "OUTPUT_NAME" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${KORVALE_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  if(ARG_OUTPUT_NAME)
    set_target_properties(${name} PROPERTIES OUTPUT_NAME ${ARG_OUTPUT_NAME})
  endif()
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
endfunction()

# The servers folder the build lays out, and how a target asks for it.
include(Servers)
# The shipped manual's folders.
include(Docs)
