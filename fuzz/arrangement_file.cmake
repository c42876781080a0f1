korvale_fuzz_target(arrangement_file SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_arrangement_file.cpp DEPS model)
