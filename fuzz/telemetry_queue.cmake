korvale_fuzz_target(telemetry_queue SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_telemetry_queue.cpp DEPS telemetry)
