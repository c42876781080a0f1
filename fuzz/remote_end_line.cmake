korvale_fuzz_target(remote_end_line SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_remote_end_line.cpp DEPS host_client)
