korvale_fuzz_target(theme_file SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_theme_file.cpp DEPS ui_tokens test_support)
