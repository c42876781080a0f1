korvale_fuzz_target(hook_http_request SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/hook_http_request.cpp DEPS korvaled_core)
