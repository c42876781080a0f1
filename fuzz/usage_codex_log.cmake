korvale_fuzz_target(usage_codex_log SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_usage_codex_log.cpp DEPS usage)
