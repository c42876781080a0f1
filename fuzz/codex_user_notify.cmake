korvale_fuzz_target(codex_user_notify SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_codex_user_notify.cpp DEPS agents)
