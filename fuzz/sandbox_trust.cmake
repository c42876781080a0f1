korvale_fuzz_target(sandbox_trust
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_sandbox_trust.cpp
          ${PROJECT_SOURCE_DIR}/src/korvale-desktop/crew/sandbox_trust/record.cpp
          ${PROJECT_SOURCE_DIR}/src/korvale-desktop/crew/sandbox_trust/repository_key.cpp
          ${PROJECT_SOURCE_DIR}/src/korvale-desktop/crew/sandbox_trust/commands.cpp
          ${PROJECT_SOURCE_DIR}/src/korvale-desktop/crew/sandbox_trust/trust_project.cpp
  DEPS sandbox layers audit store platform_json platform_sys platform_text)
