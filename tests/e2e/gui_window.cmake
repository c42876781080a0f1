# The window test: starts Xvfb on a display it picks itself, runs
# gui-gallery in it, presses Tab through the X server and checks the focus
# ring on screen.
if(TARGET gui-gallery)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(KORVALE_X11 REQUIRED IMPORTED_TARGET x11)
  pkg_check_modules(KORVALE_XTST REQUIRED IMPORTED_TARGET xtst)
  add_executable(gui_window_test ${CMAKE_CURRENT_LIST_DIR}/gui_window_test.cpp)
  target_compile_options(gui_window_test PRIVATE ${KORVALE_WARNINGS})
  target_link_libraries(gui_window_test PRIVATE platform_gui platform_gui_testing ui_kit ui_tokens test_support PkgConfig::KORVALE_X11 PkgConfig::KORVALE_XTST ${CMAKE_DL_LIBS}
                        GTest::gtest_main)
  korvale_runs(gui_window_test gui-gallery)
  korvale_gtest(gui_window_test
    PROPERTIES LABELS window TIMEOUT 120
               ENVIRONMENT "KORVALE_GUI_GALLERY=$<TARGET_FILE:gui-gallery>")
endif()
