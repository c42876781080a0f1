# ssh-add asking for a key's pass phrase through the real korvale tool in
# askpass mode, the desktop's broker and the workbench's prompt dialog in a
# headless window, against an ssh-agent the test starts.
if(TARGET korvale_desktop AND TARGET korvale)
  add_executable(korvale_askpass_e2e_test ${CMAKE_CURRENT_LIST_DIR}/korvale_askpass_test.cpp)
  target_compile_options(korvale_askpass_e2e_test PRIVATE ${KORVALE_WARNINGS})
  target_include_directories(korvale_askpass_e2e_test PRIVATE ${PROJECT_SOURCE_DIR}/src)
  target_compile_definitions(korvale_askpass_e2e_test PRIVATE KORVALE_BIN="$<TARGET_FILE:korvale>")
  target_link_libraries(korvale_askpass_e2e_test PRIVATE korvale_desktop platform_gui_testing test_support
                        GTest::gtest_main)
  korvale_runs(korvale_askpass_e2e_test korvale)
  korvale_gtest(korvale_askpass_e2e_test PROPERTIES TIMEOUT 120)
endif()
