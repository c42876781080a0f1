korvale_fuzz_target(hook_event SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_hook_event.cpp DEPS attention)
