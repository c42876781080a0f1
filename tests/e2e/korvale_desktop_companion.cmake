# The companion under Xvfb: a device paired from the sheet through the
# stand-in relay answers an agent, gets a Web Push from the stand-in push
# service while away, and is unpaired from the sheet. The desktop trusts
# the test's certificate authority through the test build's hook.
if(TARGET korvale-desktop AND TARGET korvale AND COMMAND korvale_desktop_x_test AND KORVALE_TEST_HOOKS)
  korvale_desktop_x_test(korvale_desktop_companion_e2e_test
                         ${CMAKE_CURRENT_LIST_DIR}/korvale_desktop_companion_test.cpp TIMEOUT 600)
  target_link_libraries(korvale_desktop_companion_e2e_test PRIVATE companion_standins cloud_standin companion_client platform_sys)
endif()
