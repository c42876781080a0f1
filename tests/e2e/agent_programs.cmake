# The real agent programs (Claude Code, Codex, Gemini CLI, Copilot CLI, as
# scripts/setup installs them) run non-interactively against the stand-in
# model service: each runs the command the prompt names and prints the final
# answer. A program that is not installed skips with the reason.
add_executable(agent_programs_e2e_test ${CMAKE_CURRENT_LIST_DIR}/agent_programs_test.cpp)
target_compile_options(agent_programs_e2e_test PRIVATE ${KORVALE_WARNINGS})
target_link_libraries(agent_programs_e2e_test PRIVATE agent_programs agents bridge_core model_standin platform_sys
                                                      test_support GTest::gtest_main)
korvale_gtest(agent_programs_e2e_test PROPERTIES TIMEOUT 300)
