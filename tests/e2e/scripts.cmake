# The project's scripts (build job count, fuzzing) run as a developer runs them.
add_executable(scripts_e2e_test ${CMAKE_CURRENT_LIST_DIR}/scripts_test.cpp)
target_compile_options(scripts_e2e_test PRIVATE ${KORVALE_WARNINGS})
target_link_libraries(scripts_e2e_test PRIVATE platform_sys test_support GTest::gtest_main)
target_compile_definitions(scripts_e2e_test PRIVATE KORVALE_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
korvale_gtest(scripts_e2e_test PROPERTIES TIMEOUT 300)
