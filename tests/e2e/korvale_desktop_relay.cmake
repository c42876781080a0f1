# Tasks carried between a canvas's machines under Xvfb: the desktop relays
# while it is open, the host service's relayer once it quit.
if(TARGET korvale-desktop AND TARGET korvale AND COMMAND korvale_desktop_x_test)
  korvale_desktop_x_test(korvale_desktop_relay_e2e_test ${CMAKE_CURRENT_LIST_DIR}/korvale_desktop_relay_test.cpp)
  korvale_uses_servers(korvale_desktop_relay_e2e_test)
endif()
