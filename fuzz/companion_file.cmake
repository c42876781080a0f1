korvale_fuzz_target(companion_file SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_companion_file.cpp DEPS korvale_desktop)
