# korvaled under load and bad input: a program of its own, a short storm
# under CTest; run it by hand with a number of seconds for a long one.
if(TARGET korvaled)
  add_executable(korvaled_stress_test ${CMAKE_CURRENT_LIST_DIR}/korvaled_stress_test.cpp)
  target_compile_options(korvaled_stress_test PRIVATE ${KORVALE_WARNINGS})
  target_link_libraries(korvaled_stress_test PRIVATE korvaled_core korvaled_testing host_wire platform_sys test_support
                                                     GTest::gtest)
  korvale_runs(korvaled_stress_test korvaled)
  target_compile_definitions(korvaled_stress_test PRIVATE KORVALED_PROGRAM="$<TARGET_FILE:korvaled>")
  add_test(NAME korvaled_stress COMMAND korvaled_stress_test)
  set_tests_properties(korvaled_stress PROPERTIES TIMEOUT 600 LABELS whole)
endif()
