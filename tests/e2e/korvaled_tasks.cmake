# A layer's tasks in the real korvaled on a full disk (in a mount namespace
# of its own with a small tmpfs, so it needs root) and through kills at
# random moments while agents ask each other for work.
if(TARGET korvaled AND TARGET korvale)
  add_executable(korvaled_tasks_e2e_test ${CMAKE_CURRENT_LIST_DIR}/korvaled_tasks_test.cpp)
  target_compile_options(korvaled_tasks_e2e_test PRIVATE ${KORVALE_WARNINGS})
  target_link_libraries(korvaled_tasks_e2e_test PRIVATE korvaled_core korvaled_testing bridge_core_testing test_support
    GTest::gtest_main)
  korvale_runs(korvaled_tasks_e2e_test korvaled korvale)
  target_compile_definitions(korvaled_tasks_e2e_test PRIVATE KORVALED_PROGRAM="$<TARGET_FILE:korvaled>")
  korvale_gtest(korvaled_tasks_e2e_test PROPERTIES TIMEOUT 300)
endif()
