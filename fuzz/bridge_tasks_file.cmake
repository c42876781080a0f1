korvale_fuzz_target(bridge_tasks_file SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_bridge_tasks_file.cpp
  DEPS bridge_core bridge_core_testing)
