korvale_fuzz_target(host_copy_sync SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/host_copy_sync.cpp DEPS app_core)
