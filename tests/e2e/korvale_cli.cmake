# The korvale tool end to end: the real binary against the scripted bridge.
if(TARGET korvale)
  add_executable(korvale_cli_e2e_test ${CMAKE_CURRENT_LIST_DIR}/korvale_cli_test.cpp)
  target_compile_options(korvale_cli_e2e_test PRIVATE ${KORVALE_WARNINGS})
  target_compile_definitions(korvale_cli_e2e_test PRIVATE KORVALE_BIN="$<TARGET_FILE:korvale>")
  target_link_libraries(korvale_cli_e2e_test PRIVATE korvale_cli_testing bridge_wire platform_sys test_support
    GTest::gtest_main)
  korvale_runs(korvale_cli_e2e_test korvale)
  korvale_gtest(korvale_cli_e2e_test PROPERTIES TIMEOUT 120)
endif()
