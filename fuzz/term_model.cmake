korvale_fuzz_target(term_model SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_term_model.cpp DEPS term)
