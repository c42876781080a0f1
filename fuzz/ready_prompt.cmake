korvale_fuzz_target(ready_prompt SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_ready_prompt.cpp DEPS attention term)
