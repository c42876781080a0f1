korvale_fuzz_target(remote_address SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_remote_address.cpp DEPS app_core)
