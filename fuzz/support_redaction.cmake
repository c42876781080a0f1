korvale_fuzz_target(support_redaction SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_support_redaction.cpp DEPS diag)
