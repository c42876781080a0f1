korvale_fuzz_target(stored_call SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_stored_call.cpp DEPS usage_db)
