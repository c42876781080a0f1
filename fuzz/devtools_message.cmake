korvale_fuzz_target(devtools_message SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_devtools_message.cpp DEPS cdp)
