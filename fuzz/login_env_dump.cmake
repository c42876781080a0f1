korvale_fuzz_target(login_env_dump SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_login_env_dump.cpp DEPS korvaled_core test_support)
