# A task layer's whole life against a real repository, through the layers
# library as the desktop's workbench drives it.
if(TARGET layers)
  add_executable(layers_lifecycle_e2e_test ${CMAKE_CURRENT_LIST_DIR}/layers_lifecycle_test.cpp)
  target_compile_options(layers_lifecycle_e2e_test PRIVATE ${KORVALE_WARNINGS})
  target_link_libraries(layers_lifecycle_e2e_test PRIVATE layers test_support GTest::gtest_main)
  korvale_gtest(layers_lifecycle_e2e_test PROPERTIES TIMEOUT 120)
endif()
