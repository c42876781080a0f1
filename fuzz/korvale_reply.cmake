korvale_fuzz_target(korvale_reply SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_korvale_reply.cpp DEPS korvale_cli)
