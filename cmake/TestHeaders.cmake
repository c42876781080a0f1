# The headers nearly every test source parses (tests/precompiled), compiled
# once and handed to every test program that has no precompiled header of
# its own: about half of a small test source's compile.
#
# g++ takes a precompiled header only where each macro its headers test is
# defined as it was when it was built, so whatever a test program adds must
# leave those alone; _REENTRANT, which SDL's and GLib's flags define, is
# defined in every compile for that reason (glibc has long ignored it). A
# header it could not take fails the build (-Winvalid-pch with -Werror).
#
# g++ 12 keeps no diagnostic pragma of a header in its precompiled form, so
# the false alarms the standard library silences in its string code (array
# bounds and string overflows, reported where an inlined copy lands) would
# come back in every test source; those three warnings are off where the
# shared headers are used.
set(_korvale_test_header_warnings -Wno-array-bounds -Wno-stringop-overflow -Wno-stringop-overread)

# The targets defined in <dir> and every folder below it.
function(_korvale_targets_below dir out)
  get_property(_found DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(_subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(_sub IN LISTS _subdirs)
    _korvale_targets_below(${_sub} _below)
    list(APPEND _found ${_below})
  endforeach()
  set(${out} ${_found} PARENT_SCOPE)
endfunction()

# Called once, after every folder is added.
function(korvale_share_test_headers)
  add_library(korvale_test_headers STATIC ${CMAKE_SOURCE_DIR}/tests/precompiled/test_headers.cpp)
  target_link_libraries(korvale_test_headers PRIVATE GTest::gmock nlohmann_json::nlohmann_json)
  target_compile_options(korvale_test_headers PRIVATE ${KORVALE_WARNINGS} ${_korvale_test_header_warnings})
  target_precompile_headers(korvale_test_headers PRIVATE ${CMAKE_SOURCE_DIR}/tests/precompiled/test_headers.h)

  _korvale_targets_below(${CMAKE_SOURCE_DIR} _targets)
  foreach(_target IN LISTS _targets)
    get_target_property(_type ${_target} TYPE)
    get_target_property(_links ${_target} LINK_LIBRARIES)
    get_target_property(_own ${_target} PRECOMPILE_HEADERS)
    if(_type STREQUAL "EXECUTABLE" AND "${_links}" MATCHES "GTest::" AND NOT _own)
      target_precompile_headers(${_target} REUSE_FROM korvale_test_headers)
      target_compile_options(${_target} PRIVATE ${_korvale_test_header_warnings})
    endif()
  endforeach()
endfunction()
