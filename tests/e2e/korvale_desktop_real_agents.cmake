# The desktop under Xvfb with the real agent programs (as scripts/setup
# installs them) against the stand-in model service: two Claude Code agents
# added on the desktop on an endpoint account handing each other tasks,
# adopted after a desktop restart and asked again; Claude Code asking for
# approval, counted in usage and found on the login PATH only; Copilot CLI
# and Gemini CLI taking tasks from a shell; the first start of Codex,
# Copilot CLI and Gemini CLI, their first questions flagged; every
# program's question for approval in a new node and in the smallest,
# answered by the keys and the Needs-you list, Claude Code's in a layer too
# (its checkout's long path wraps the options); a usage limit and an
# unreachable endpoint shown on the node, a held task typed in only at the
# agent's prompt; the usage statistics of tasks handed to Claude Code,
# Gemini CLI and Copilot CLI, on Base and in a layer; the usage panel
# counting Claude Code agents on an endpoint account and on this
# computer's sign-in under their own accounts, after a restart too. A test whose
# program is not installed skips saying why. Not here yet, as the desktop
# does not pass them under this suite: Claude Code's first start (its
# folder-trust question is not answered by the keys that reach it); Codex
# from its sandbox (tests/e2e/korvaled_codex_bridge_test.cpp runs it
# against korvaled). Labelled real_agents (ctest -L real_agents); each runs
# a desktop, its korvaled and one or two agent programs, so each counts as
# two processors.
if(TARGET korvale-desktop AND TARGET korvale)
  set(_real korvale_desktop_real_agents_e2e_test)
  add_executable(${_real} ${CMAKE_CURRENT_LIST_DIR}/korvale_desktop_real_claude_test.cpp
                          ${CMAKE_CURRENT_LIST_DIR}/korvale_desktop_real_programs_test.cpp
                          ${CMAKE_CURRENT_LIST_DIR}/korvale_desktop_real_questions_test.cpp
                          ${CMAKE_CURRENT_LIST_DIR}/korvale_desktop_real_stats_test.cpp
                          ${CMAKE_CURRENT_LIST_DIR}/korvale_desktop_real_usage_accounts_test.cpp)
  target_compile_options(${_real} PRIVATE ${KORVALE_WARNINGS})
  target_include_directories(${_real} PRIVATE ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${_real} PRIVATE app_core bridge_net bridge_core model store platform_text host_client_testing
                        korvaled_testing layers secrets secrets_testing test_support term ui_kit ui_tokens usage usage_db usage_db_testing agent_programs
                        model_standin nlohmann_json::nlohmann_json PkgConfig::KORVALE_DESKTOP_X11
                        PkgConfig::KORVALE_DESKTOP_XTST GTest::gtest_main)
  korvale_runs(${_real} korvale-desktop korvaled korvale)
  korvale_gtest(${_real}
    PROPERTIES LABELS real_agents TIMEOUT 600 PROCESSORS 2
               ENVIRONMENT "KORVALE_DESKTOP=$<TARGET_FILE:korvale-desktop>")
endif()
