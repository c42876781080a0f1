korvale_fuzz_target(layer_git_output SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_layer_git_output.cpp DEPS usage_layers)
