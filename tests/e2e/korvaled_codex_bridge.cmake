# Codex reporting a task from inside its own sandbox: the real korvaled and
# korvale tool, the pinned Codex in an agent terminal with the launch's
# command line, and the stand-in model service behind it.
if(TARGET korvaled AND TARGET korvale)
  add_executable(korvaled_codex_bridge_e2e_test ${CMAKE_CURRENT_LIST_DIR}/korvaled_codex_bridge_test.cpp)
  target_compile_options(korvaled_codex_bridge_e2e_test PRIVATE ${KORVALE_WARNINGS})
  target_link_libraries(korvaled_codex_bridge_e2e_test PRIVATE korvaled_core korvaled_testing agents host_client
    model_standin agent_programs test_support GTest::gtest_main)
  korvale_runs(korvaled_codex_bridge_e2e_test korvaled korvale)
  target_compile_definitions(korvaled_codex_bridge_e2e_test PRIVATE KORVALED_PROGRAM="$<TARGET_FILE:korvaled>")
  korvale_gtest(korvaled_codex_bridge_e2e_test PROPERTIES TIMEOUT 300)
endif()
