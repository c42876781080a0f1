korvale_fuzz_target(layers_config SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_layers_config.cpp DEPS layers)
