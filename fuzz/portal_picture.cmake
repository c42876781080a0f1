korvale_fuzz_target(portal_picture SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/portal_picture.cpp DEPS korvale_desktop platform_base64)
