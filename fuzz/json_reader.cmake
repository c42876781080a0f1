korvale_fuzz_target(json_reader SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_json_reader.cpp DEPS platform_json)
