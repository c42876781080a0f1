korvale_fuzz_target(bridge_tasks_journal SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_bridge_tasks_journal.cpp
  DEPS bridge_core bridge_core_testing)
