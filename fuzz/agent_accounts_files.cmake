# The store's own file code, built alone: it needs little of the desktop.
korvale_fuzz_target(agent_accounts_files
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_agent_accounts_files.cpp
          ${CMAKE_SOURCE_DIR}/src/korvale-desktop/crew/accounts/accounts_file.cpp
  DEPS agents store diag platform_json fmt::fmt)
