korvale_fuzz_target(companion_op SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_companion_op.cpp DEPS companion_wire)
