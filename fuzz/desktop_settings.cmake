korvale_fuzz_target(desktop_settings SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/desktop_settings.cpp DEPS korvale_desktop)
