korvale_fuzz_target(usage_attribution SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/usage_attribution.cpp DEPS usage_stats)
