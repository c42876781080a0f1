korvale_fuzz_target(askpass_line SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_askpass_line.cpp DEPS host_wire)
