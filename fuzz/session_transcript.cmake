korvale_fuzz_target(session_transcript
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_session_transcript.cpp
          ${PROJECT_SOURCE_DIR}/src/korvale-desktop/canvas/agent_sheet/session_finder.cpp
  DEPS model usage platform_json platform_text)
