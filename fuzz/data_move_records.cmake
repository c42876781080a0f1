korvale_fuzz_target(data_move_records SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/data_move_records.cpp DEPS korvale_desktop)
