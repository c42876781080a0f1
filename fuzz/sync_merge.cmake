korvale_fuzz_target(sync_merge
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_sync_merge.cpp
  DEPS korvale_desktop)
