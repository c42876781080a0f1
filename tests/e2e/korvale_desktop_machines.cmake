# A canvas across two machines under Xvfb: far terminals come back after a
# cut and after the far service is killed; two desktops with homes of their
# own share a machine without taking it from each other silently.
if(TARGET korvale-desktop AND TARGET korvale AND COMMAND korvale_desktop_x_test)
  korvale_desktop_x_test(korvale_desktop_machines_e2e_test ${CMAKE_CURRENT_LIST_DIR}/korvale_desktop_machines_test.cpp
                         TIMEOUT 900)
  korvale_uses_servers(korvale_desktop_machines_e2e_test)
endif()
