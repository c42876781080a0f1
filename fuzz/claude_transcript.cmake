korvale_fuzz_target(claude_transcript SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_claude_transcript.cpp DEPS usage)
