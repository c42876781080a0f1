korvale_fuzz_target(host_client_reader SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/host_client_reader.cpp DEPS host_client)
