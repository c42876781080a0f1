# Attention as a desktop meets it: the real korvaled, its attention stream,
# snapshot and journal.
if(TARGET korvaled)
  add_executable(korvaled_attention_e2e_test ${CMAKE_CURRENT_LIST_DIR}/korvaled_attention_test.cpp)
  target_compile_options(korvaled_attention_e2e_test PRIVATE ${KORVALE_WARNINGS})
  target_link_libraries(korvaled_attention_e2e_test PRIVATE korvaled_testing test_support GTest::gtest_main)
  korvale_runs(korvaled_attention_e2e_test korvaled)
  target_compile_definitions(korvaled_attention_e2e_test PRIVATE KORVALED_PROGRAM="$<TARGET_FILE:korvaled>")
  korvale_gtest(korvaled_attention_e2e_test PROPERTIES TIMEOUT 120)
endif()
