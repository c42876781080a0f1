korvale_fuzz_target(agent_screen SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_agent_screen.cpp DEPS attention term host_wire)
