# Usage statistics as a desktop collects them: the real korvaled reading a
# temporary home's agent transcripts, its spool and consumer files, a
# restart in between, a full disk under the spool (a small tmpfs in a mount
# namespace, so as root) and FIFOs swapped in for transcripts.
if(TARGET korvaled)
  find_package(zstd REQUIRED)
  add_executable(korvaled_usage_e2e_test ${CMAKE_CURRENT_LIST_DIR}/korvaled_usage_test.cpp)
  target_compile_options(korvaled_usage_e2e_test PRIVATE ${KORVALE_WARNINGS})
  target_link_libraries(korvaled_usage_e2e_test PRIVATE korvaled_testing usage_stats test_support fmt::fmt
                                                        zstd::libzstd_shared
                                                        GTest::gtest_main)
  korvale_runs(korvaled_usage_e2e_test korvaled)
  target_compile_definitions(korvaled_usage_e2e_test PRIVATE KORVALED_PROGRAM="$<TARGET_FILE:korvaled>")
  korvale_gtest(korvaled_usage_e2e_test PROPERTIES TIMEOUT 300)
endif()
