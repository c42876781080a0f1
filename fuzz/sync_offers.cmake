korvale_fuzz_target(sync_offers
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_sync_offers.cpp
  DEPS settings_sync)
