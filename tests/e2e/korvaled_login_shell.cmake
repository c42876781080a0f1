# The korvale tool in a user's own login shell (bash, sh, and zsh when it is
# installed) in a terminal of the real korvaled, run in a mount namespace of
# its own that gives the account the shell under test.
if(TARGET korvaled AND TARGET korvale)
  add_executable(korvaled_login_shell_e2e_test ${CMAKE_CURRENT_LIST_DIR}/korvaled_login_shell_test.cpp)
  target_compile_options(korvaled_login_shell_e2e_test PRIVATE ${KORVALE_WARNINGS})
  target_link_libraries(korvaled_login_shell_e2e_test PRIVATE korvaled_core korvaled_testing test_support
    GTest::gtest_main)
  korvale_runs(korvaled_login_shell_e2e_test korvaled korvale)
  target_compile_definitions(korvaled_login_shell_e2e_test PRIVATE KORVALED_PROGRAM="$<TARGET_FILE:korvaled>")
  korvale_gtest(korvaled_login_shell_e2e_test PROPERTIES TIMEOUT 180)
endif()
