korvale_fuzz_target(usage_line_probe SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_usage_line_probe.cpp DEPS usage)
