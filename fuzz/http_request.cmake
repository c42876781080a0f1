korvale_fuzz_target(http_request SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_http_request.cpp DEPS platform_http)
