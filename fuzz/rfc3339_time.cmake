korvale_fuzz_target(rfc3339_time SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_rfc3339_time.cpp DEPS usage)
