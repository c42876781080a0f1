korvale_fuzz_target(job_log_tail SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_job_log_tail.cpp DEPS layers layer_review test_support)
