korvale_fuzz_target(note_text SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_note_text.cpp DEPS korvale_desktop)
