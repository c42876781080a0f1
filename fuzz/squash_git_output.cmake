korvale_fuzz_target(squash_git_output SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/squash_git_output.cpp DEPS usage_squash)
