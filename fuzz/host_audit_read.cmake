korvale_fuzz_target(host_audit_read SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_host_audit_read.cpp DEPS korvaled_core)
