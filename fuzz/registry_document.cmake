korvale_fuzz_target(registry_document SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_registry_document.cpp DEPS model)
