korvale_fuzz_target(ignore_file SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_ignore_file.cpp DEPS platform_ignore)
