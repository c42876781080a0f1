korvale_fuzz_target(merge_test_state SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_merge_test_state.cpp DEPS layers test_support)
