korvale_fuzz_target(workspace_document SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_workspace_document.cpp DEPS model)
