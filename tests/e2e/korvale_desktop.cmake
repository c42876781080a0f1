# The desktop end to end: korvale-desktop started as a process under Xvfb on
# a fresh state folder, with the korvaled it starts itself.
if(TARGET korvale-desktop)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(KORVALE_DESKTOP_X11 REQUIRED IMPORTED_TARGET x11)
  add_executable(korvale_desktop_e2e_test ${CMAKE_CURRENT_LIST_DIR}/korvale_desktop_test.cpp)
  target_compile_options(korvale_desktop_e2e_test PRIVATE ${KORVALE_WARNINGS})
  target_link_libraries(korvale_desktop_e2e_test PRIVATE host_client host_client_testing model store test_support
                        PkgConfig::KORVALE_DESKTOP_X11 GTest::gtest_main)
  add_dependencies(korvale_desktop_e2e_test korvale-desktop korvaled)
  gtest_discover_tests(korvale_desktop_e2e_test DISCOVERY_MODE PRE_TEST
    PROPERTIES LABELS window TIMEOUT 240
               ENVIRONMENT "KORVALE_DESKTOP=$<TARGET_FILE:korvale-desktop>")
endif()
