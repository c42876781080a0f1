korvale_fuzz_target(share_read SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_share_read.cpp DEPS korvale_desktop)
