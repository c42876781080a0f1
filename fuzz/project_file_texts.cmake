korvale_fuzz_target(project_file_texts SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_project_file_texts.cpp
  DEPS files platform_base64)
