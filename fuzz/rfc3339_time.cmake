korvale_fuzz_target(rfc3339_time SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/rfc3339_time.cpp DEPS usage)
