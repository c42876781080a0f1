korvale_fuzz_target(json_pull SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_json_pull.cpp DEPS platform_json)
