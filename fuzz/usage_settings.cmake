korvale_fuzz_target(usage_settings SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_usage_settings.cpp DEPS korvaled_core)
