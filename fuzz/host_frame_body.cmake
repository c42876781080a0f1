korvale_fuzz_target(host_frame_body SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_host_frame_body.cpp DEPS host_wire)
