# Browser portals through the host service end to end: the real korvaled
# driving the test browser for the desktops' portal requests and for the
# korvale tool's portal verbs in an agent's terminal.
if(TARGET korvaled AND TARGET korvale)
  add_executable(korvaled_portals_e2e_test ${CMAKE_CURRENT_LIST_DIR}/korvaled_portals_test.cpp)
  target_compile_options(korvaled_portals_e2e_test PRIVATE ${KORVALE_WARNINGS})
  target_link_libraries(korvaled_portals_e2e_test PRIVATE korvaled_core korvaled_testing cdp_testing platform_base64 test_support
    GTest::gtest_main)
  korvale_runs(korvaled_portals_e2e_test korvaled korvale)
  target_compile_definitions(korvaled_portals_e2e_test PRIVATE KORVALED_PROGRAM="$<TARGET_FILE:korvaled>")
  korvale_gtest(korvaled_portals_e2e_test PROPERTIES TIMEOUT 240)
endif()
