korvale_fuzz_target(http_answer SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_http_answer.cpp DEPS platform_http platform_text)
