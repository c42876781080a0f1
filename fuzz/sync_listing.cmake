korvale_fuzz_target(sync_listing
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_sync_listing.cpp
  DEPS account)
