korvale_fuzz_target(account_sso_return
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_account_sso_return.cpp
  DEPS account)
