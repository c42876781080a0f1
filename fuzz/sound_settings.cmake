korvale_fuzz_target(sound_settings
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_sound_settings.cpp
          ${PROJECT_SOURCE_DIR}/src/korvale-desktop/desk/cues/settings.cpp
  DEPS platform_json store diag)
