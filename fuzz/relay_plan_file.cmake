korvale_fuzz_target(relay_plan_file SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_relay_plan_file.cpp DEPS korvaled_core)
