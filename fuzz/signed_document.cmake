korvale_fuzz_target(signed_document SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_signed_document.cpp DEPS signing)
