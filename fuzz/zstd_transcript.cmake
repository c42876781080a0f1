korvale_fuzz_target(zstd_transcript SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_zstd_transcript.cpp DEPS usage)
