korvale_fuzz_target(agent_manifest SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_agent_manifest.cpp DEPS agents)
