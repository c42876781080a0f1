korvale_fuzz_target(layer_manifest SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_layer_manifest.cpp DEPS layers)
