# Items forwarded between machines and the host audit trail, end to end:
# the real korvaled driven by a relaying desktop over the host wire.
if(TARGET korvaled)
  add_executable(korvaled_relay_e2e_test ${CMAKE_CURRENT_LIST_DIR}/korvaled_relay_test.cpp)
  target_compile_options(korvaled_relay_e2e_test PRIVATE ${KORVALE_WARNINGS})
  target_link_libraries(korvaled_relay_e2e_test PRIVATE korvaled_core korvaled_testing test_support GTest::gtest_main)
  korvale_runs(korvaled_relay_e2e_test korvaled)
  target_compile_definitions(korvaled_relay_e2e_test PRIVATE KORVALED_PROGRAM="$<TARGET_FILE:korvaled>")
  korvale_gtest(korvaled_relay_e2e_test PROPERTIES TIMEOUT 180)
endif()
