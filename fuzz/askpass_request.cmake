korvale_fuzz_target(askpass_request
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_askpass_request.cpp ${PROJECT_SOURCE_DIR}/src/korvale-desktop/desk/askpass/request_line.cpp
  DEPS host_wire platform_text)
