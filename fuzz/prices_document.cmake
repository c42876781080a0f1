korvale_fuzz_target(prices_document SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_prices_document.cpp DEPS usage_stats)
