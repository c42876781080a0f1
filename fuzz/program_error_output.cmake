korvale_fuzz_target(program_error_output SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_program_error_output.cpp
                    DEPS platform_sys platform_text)
