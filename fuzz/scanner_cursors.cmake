korvale_fuzz_target(scanner_cursors SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_scanner_cursors.cpp DEPS usage)
