korvale_fuzz_target(remote_config SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_remote_config.cpp DEPS remote_config signing)
