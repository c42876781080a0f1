# Tasks carried between two machines by the host service alone: two real
# korvaled, the second reached through a test sshd, no desktop relaying.
if(TARGET korvaled AND TARGET korvale)
  add_executable(korvaled_relayer_e2e_test ${CMAKE_CURRENT_LIST_DIR}/korvaled_relayer_test.cpp)
  target_compile_options(korvaled_relayer_e2e_test PRIVATE ${KORVALE_WARNINGS})
  target_link_libraries(korvaled_relayer_e2e_test PRIVATE korvaled_core korvaled_testing host_client_testing
    test_support GTest::gtest_main)
  korvale_runs(korvaled_relayer_e2e_test korvaled korvale)
  target_compile_definitions(korvaled_relayer_e2e_test PRIVATE KORVALED_PROGRAM="$<TARGET_FILE:korvaled>")
  # The korvaled it runs reads the test hooks only in builds that have them.
  if(KORVALE_TEST_HOOKS)
    target_compile_definitions(korvaled_relayer_e2e_test PRIVATE KORVALE_TEST_HOOKS=1)
  endif()
  korvale_gtest(korvaled_relayer_e2e_test PROPERTIES TIMEOUT 240)
endif()
