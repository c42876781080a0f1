# Another machine end to end: the build's signed servers folder provisioned
# over the real ssh into a test sshd's home, connected through korvaled
# --proxy there, a terminal run, and the far service ended.
if(TARGET korvaled AND TARGET korvale_servers)
  add_executable(remote_e2e_test ${CMAKE_CURRENT_LIST_DIR}/remote_e2e_test.cpp)
  target_compile_options(remote_e2e_test PRIVATE ${KORVALE_WARNINGS})
  target_link_libraries(remote_e2e_test PRIVATE host_client host_client_testing signing test_support GTest::gtest_main)
  korvale_uses_servers(remote_e2e_test)
  target_compile_definitions(remote_e2e_test PRIVATE KORVALE_VERSION="${PROJECT_VERSION}")
  korvale_gtest(remote_e2e_test PROPERTIES TIMEOUT 300)
endif()
