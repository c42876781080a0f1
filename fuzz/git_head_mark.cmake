korvale_fuzz_target(git_head_mark SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_git_head_mark.cpp DEPS files)
