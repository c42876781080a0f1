korvale_fuzz_target(sync_note
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_sync_note.cpp
  DEPS settings_sync)
