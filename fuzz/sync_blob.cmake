korvale_fuzz_target(sync_blob
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_sync_blob.cpp
  DEPS settings_sync)
