korvale_fuzz_target(agent_roles SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_agent_roles.cpp DEPS agents platform_json)
