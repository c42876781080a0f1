korvale_fuzz_target(registry_document SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/registry_document.cpp DEPS model)
