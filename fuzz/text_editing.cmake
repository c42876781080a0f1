korvale_fuzz_target(text_editing SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_text_editing.cpp DEPS ui_kit)
