korvale_fuzz_target(pairing_code SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_pairing_code.cpp DEPS companion_client)
