korvale_fuzz_target(host_copy_sync SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_host_copy_sync.cpp DEPS app_core)
