korvale_fuzz_target(replay_window SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_replay_window.cpp DEPS companion_client)
