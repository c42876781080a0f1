korvale_fuzz_target(devcontainer SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_devcontainer.cpp DEPS sandbox)
