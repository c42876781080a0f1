korvale_fuzz_target(store_document SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_store_document.cpp DEPS store test_support)
