korvale_fuzz_target(gemini_chat SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_gemini_chat.cpp DEPS korvale_desktop)
