korvale_fuzz_target(agent_accounts SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_agent_accounts.cpp DEPS agents)
