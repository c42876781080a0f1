korvale_fuzz_target(companion_prompt
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_companion_prompt.cpp
          ${PROJECT_SOURCE_DIR}/src/korvale-desktop/canvas/agents/approvals/companion_prompt.cpp
  DEPS platform_text)
