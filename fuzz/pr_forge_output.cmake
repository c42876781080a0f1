korvale_fuzz_target(pr_forge_output SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_pr_forge_output.cpp DEPS layer_review)
