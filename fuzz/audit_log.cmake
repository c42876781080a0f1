korvale_fuzz_target(audit_log SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_audit_log.cpp DEPS audit test_support)
