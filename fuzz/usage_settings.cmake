korvale_fuzz_target(usage_settings SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/usage_settings.cpp DEPS korvaled_core)
