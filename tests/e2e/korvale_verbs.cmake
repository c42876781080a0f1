# The korvale tool's verbs against the real bridge: korvaled with the tool
# built beside it, shell terminals wired on a canvas layer.
if(TARGET korvaled AND TARGET korvale)
  add_executable(korvale_verbs_e2e_test ${CMAKE_CURRENT_LIST_DIR}/korvale_verbs_test.cpp
                                        ${CMAKE_CURRENT_LIST_DIR}/korvale_next_test.cpp)
  target_compile_options(korvale_verbs_e2e_test PRIVATE ${KORVALE_WARNINGS})
  target_link_libraries(korvale_verbs_e2e_test PRIVATE korvaled_core korvaled_testing test_support GTest::gtest_main)
  korvale_runs(korvale_verbs_e2e_test korvaled korvale)
  target_compile_definitions(korvale_verbs_e2e_test PRIVATE KORVALED_PROGRAM="$<TARGET_FILE:korvaled>")
  korvale_gtest(korvale_verbs_e2e_test PROPERTIES TIMEOUT 180)
endif()
