korvale_fuzz_target(update_manifest SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_update_manifest.cpp DEPS updater)
