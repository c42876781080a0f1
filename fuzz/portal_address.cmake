korvale_fuzz_target(portal_address SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_portal_address.cpp DEPS portals platform_text)
