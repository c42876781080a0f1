# A desktop that stops reading while its terminal prints: the real korvaled's
# memory stays bounded and the desktop still gets all of the output, or the
# gap notice. Long outputs: a program of its own.
if(TARGET korvaled)
  add_executable(korvaled_slow_viewer_e2e_test ${CMAKE_CURRENT_LIST_DIR}/korvaled_slow_viewer_test.cpp)
  target_compile_options(korvaled_slow_viewer_e2e_test PRIVATE ${KORVALE_WARNINGS})
  target_link_libraries(korvaled_slow_viewer_e2e_test PRIVATE korvaled_testing host_wire test_support GTest::gtest_main)
  korvale_runs(korvaled_slow_viewer_e2e_test korvaled)
  target_compile_definitions(korvaled_slow_viewer_e2e_test PRIVATE KORVALED_PROGRAM="$<TARGET_FILE:korvaled>")
  korvale_gtest(korvaled_slow_viewer_e2e_test PROPERTIES TIMEOUT 900)
endif()
