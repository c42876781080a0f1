korvale_fuzz_target(runtime_files SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_runtime_files.cpp DEPS host_client)
