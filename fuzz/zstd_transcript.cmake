korvale_fuzz_target(zstd_transcript SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/zstd_transcript.cpp DEPS usage)
