korvale_fuzz_target(review_git_output SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/review_git_output.cpp DEPS layer_review)
