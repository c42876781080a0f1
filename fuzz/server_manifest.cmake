korvale_fuzz_target(server_manifest SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/server_manifest.cpp DEPS host_client)
