korvale_fuzz_target(bridge_reply_line SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/bridge_reply_line.cpp DEPS bridge_wire)
