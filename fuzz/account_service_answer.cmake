korvale_fuzz_target(account_service_answer
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_account_service_answer.cpp
  DEPS account)
