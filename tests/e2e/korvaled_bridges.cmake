# The bridges of the host service end to end: the real korvaled with the
# real korvale tool beside it, agents' terminals talking through their
# layer's bridge, and the hook endpoint over loopback HTTP.
if(TARGET korvaled AND TARGET korvale)
  add_executable(korvaled_bridges_e2e_test ${CMAKE_CURRENT_LIST_DIR}/korvaled_bridges_test.cpp)
  target_compile_options(korvaled_bridges_e2e_test PRIVATE ${KORVALE_WARNINGS})
  target_link_libraries(korvaled_bridges_e2e_test PRIVATE korvaled_core korvaled_testing test_support
    GTest::gtest_main)
  korvale_runs(korvaled_bridges_e2e_test korvaled korvale)
  target_compile_definitions(korvaled_bridges_e2e_test PRIVATE KORVALED_PROGRAM="$<TARGET_FILE:korvaled>")
  korvale_gtest(korvaled_bridges_e2e_test PROPERTIES TIMEOUT 180)
endif()
