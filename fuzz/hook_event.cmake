korvale_fuzz_target(hook_event SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/hook_event.cpp DEPS attention)
