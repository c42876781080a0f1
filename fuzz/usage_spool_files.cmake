korvale_fuzz_target(usage_spool_files SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/usage_spool_files.cpp DEPS usage_stats)
