# A canvas kept on another machine under Xvfb: the desktop installs its own
# korvaled in the test sshd's home, attaches through it and runs the canvas's
# terminal there.
if(TARGET korvale-desktop AND TARGET korvale AND COMMAND korvale_desktop_x_test)
  korvale_desktop_x_test(korvale_desktop_remote_e2e_test ${CMAKE_CURRENT_LIST_DIR}/korvale_desktop_remote_test.cpp)
  korvale_uses_servers(korvale_desktop_remote_e2e_test)
endif()
