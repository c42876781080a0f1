korvale_fuzz_target(claude_transcript SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/claude_transcript.cpp DEPS usage)
