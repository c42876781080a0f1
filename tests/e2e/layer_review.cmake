# The whole review of a task layer against real repositories with real
# worktree layers: what it changed and where it meets the others, the merge
# test with the project's own test command, then its commit and a pull
# request through a stand-in forge tool into a bare repository.
if(TARGET layer_review)
  add_executable(layer_review_e2e_test ${CMAKE_CURRENT_LIST_DIR}/layer_review_e2e_test.cpp)
  target_compile_options(layer_review_e2e_test PRIVATE ${KORVALE_WARNINGS})
  target_link_libraries(layer_review_e2e_test PRIVATE layer_review test_support GTest::gtest_main)
  korvale_gtest(layer_review_e2e_test PROPERTIES TIMEOUT 300)
endif()
