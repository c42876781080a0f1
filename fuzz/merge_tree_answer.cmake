korvale_fuzz_target(merge_tree_answer SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/merge_tree_answer.cpp DEPS layer_review)
