# The host service's own request families and its modes end to end: the
# real korvaled with real git repositories, pipes and login shells.
if(TARGET korvaled)
  add_executable(korvaled_services_e2e_test ${CMAKE_CURRENT_LIST_DIR}/korvaled_services_test.cpp
                                            ${CMAKE_CURRENT_LIST_DIR}/korvaled_modes_test.cpp
                                            ${CMAKE_CURRENT_LIST_DIR}/korvaled_askpass_offer_test.cpp)
  target_compile_options(korvaled_services_e2e_test PRIVATE ${KORVALE_WARNINGS})
  target_link_libraries(korvaled_services_e2e_test PRIVATE korvaled_core korvaled_testing files files_testing host_client
                                                           platform_base64 test_support GTest::gtest_main)
  korvale_runs(korvaled_services_e2e_test korvaled)
  target_compile_definitions(korvaled_services_e2e_test PRIVATE KORVALED_PROGRAM="$<TARGET_FILE:korvaled>")
  korvale_gtest(korvaled_services_e2e_test PROPERTIES TIMEOUT 120)
endif()
