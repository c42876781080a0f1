korvale_fuzz_target(file_node_reply SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/file_node_reply.cpp DEPS korvale_desktop host_wire)
