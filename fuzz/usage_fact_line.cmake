korvale_fuzz_target(usage_fact_line SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/usage_fact_line.cpp DEPS usage_stats)
