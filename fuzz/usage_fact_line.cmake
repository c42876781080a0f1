korvale_fuzz_target(usage_fact_line SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_usage_fact_line.cpp DEPS usage_stats)
