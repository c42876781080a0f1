korvale_fuzz_target(devcontainer SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/devcontainer.cpp DEPS sandbox)
