korvale_fuzz_target(relay_op SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_relay_op.cpp DEPS relay_wire)
