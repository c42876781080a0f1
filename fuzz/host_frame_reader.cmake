korvale_fuzz_target(host_frame_reader SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_host_frame_reader.cpp DEPS host_wire)
