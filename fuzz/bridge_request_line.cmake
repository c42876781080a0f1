korvale_fuzz_target(bridge_request_line SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/bridge_request_line.cpp DEPS bridge_wire)
