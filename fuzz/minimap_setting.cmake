korvale_fuzz_target(minimap_setting
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/minimap_setting.cpp
          ${PROJECT_SOURCE_DIR}/src/korvale-desktop/canvas_surface/minimap_settings.cpp
          ${PROJECT_SOURCE_DIR}/src/korvale-desktop/canvas_surface/settings_file.cpp
          ${PROJECT_SOURCE_DIR}/src/app_core/canvas/canvas_minimap.cpp
  DEPS platform_json platform_sys store diag test_support)
