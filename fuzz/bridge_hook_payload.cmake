korvale_fuzz_target(bridge_hook_payload SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/bridge_hook_payload.cpp DEPS bridge_core)
