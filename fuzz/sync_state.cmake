korvale_fuzz_target(sync_state
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_sync_state.cpp
  DEPS settings_sync)
