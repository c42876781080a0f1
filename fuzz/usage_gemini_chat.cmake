korvale_fuzz_target(usage_gemini_chat SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_usage_gemini_chat.cpp DEPS usage)
