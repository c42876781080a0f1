korvale_fuzz_target(usage_copilot_events SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/usage_copilot_events.cpp DEPS usage)
