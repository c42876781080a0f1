korvale_fuzz_target(server_manifest SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_server_manifest.cpp DEPS host_client)
