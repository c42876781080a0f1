korvale_fuzz_target(remote_greeting SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_remote_greeting.cpp DEPS host_client)
