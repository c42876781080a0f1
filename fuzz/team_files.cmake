korvale_fuzz_target(team_files
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_team_files.cpp
  DEPS account entitlement)
