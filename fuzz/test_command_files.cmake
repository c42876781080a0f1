korvale_fuzz_target(test_command_files SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_test_command_files.cpp DEPS layers)
