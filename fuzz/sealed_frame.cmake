korvale_fuzz_target(sealed_frame SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_sealed_frame.cpp DEPS companion_client)
