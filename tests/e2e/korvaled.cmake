# The host service end to end: the real korvaled started as a process in a
# fresh state folder, driven over its socket by the host wire test client.
if(TARGET korvaled)
  add_executable(korvaled_e2e_test ${CMAKE_CURRENT_LIST_DIR}/korvaled_test.cpp ${CMAKE_CURRENT_LIST_DIR}/korvaled_end_test.cpp)
  target_compile_options(korvaled_e2e_test PRIVATE ${KORVALE_WARNINGS})
  target_link_libraries(korvaled_e2e_test PRIVATE korvaled_core korvaled_testing term_testing build_info test_support GTest::gtest_main)
  korvale_runs(korvaled_e2e_test korvaled)
  # The program built beside the test, so it runs as it is from any shell.
  target_compile_definitions(korvaled_e2e_test PRIVATE KORVALED_PROGRAM="$<TARGET_FILE:korvaled>")
  korvale_gtest(korvaled_e2e_test PROPERTIES TIMEOUT 120)
endif()
