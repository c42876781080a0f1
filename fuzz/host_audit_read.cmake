korvale_fuzz_target(host_audit_read SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/host_audit_read.cpp DEPS korvaled_core)
